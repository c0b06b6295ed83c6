#pragma once
// The camera-bodies list seen from a rename batch: which bodies still need a tag, and the clock
// offsets to propose. The family's clock mark (the correction already written into a file) keeps
// a photo from being corrected twice.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dates.hpp"
#include "rename/rename_subject.hpp"
#include "vocabulary/camera_bodies.hpp"
#include "vocabulary/metadata_value.hpp"

namespace varnelt {

// The body key (serial, else model; trimmed) of every subject whose serial and model have no
// tag, once per body whatever its letter case or surrounding spaces, in the order of first photos.
std::vector<std::string> untaggedBodies(std::span<const RenameSubject> subjects, const CameraBodies& bodies);
// The trimmed serial number of every subject whose serial has no tag, once each, in order.
std::vector<std::string> untaggedSerials(std::span<const RenameSubject> subjects, const CameraBodies& bodies);

// The offset that makes a photo shown at `shown` come out at `actual` on top of the offset
// `current`, rounded to whole seconds with halves away from zero.
double proposedOffset(Instant shown, Instant actual, double current);
// `offset`, or 0 when the metadata holds a clock mark of any kind.
double effectiveOffset(const Metadata& metadata, double offset);
// The time before the clock mark's correction; the time itself without an integer mark, or when
// taking the mark off would leave the range of instants.
Instant timeBeforeClockMark(Instant time, const Metadata& metadata);
// The integer clock mark in seconds, or none.
std::optional<double> clockMarkShift(const Metadata& metadata);

}  // namespace varnelt
