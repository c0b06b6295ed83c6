#pragma once
// The one error of photo file editing. Callers compare thrown errors by equality and map the
// cases to their own texts; what() is the Italian description shown in diagnostics.
#include <exception>
#include <string>
#include <string_view>

namespace varnelt {

class PhotoFileError : public std::exception {
public:
    enum class Case {
        malformed,
        verificationFailed,
        unsafe,
        io,
        originalKept,
        unsupportedFormat,
        noCaptureDate,
        changedOnDisk,
        readOnly,
        notRegularFile,
        notEnoughSpace,
        inconsistentClockMark,
        anotherOwner,  // the new file could not keep the photo's owner and group
    };

    static PhotoFileError malformed(std::string why) { return {Case::malformed, std::move(why)}; }
    static PhotoFileError verificationFailed(std::string why) { return {Case::verificationFailed, std::move(why)}; }
    static PhotoFileError unsafe(std::string why) { return {Case::unsafe, std::move(why)}; }
    static PhotoFileError io(std::string why) { return {Case::io, std::move(why)}; }
    static PhotoFileError originalKept(std::string path, std::string why) {
        return {Case::originalKept, std::move(why), std::move(path)};
    }
    static PhotoFileError unsupportedFormat() { return {Case::unsupportedFormat}; }
    static PhotoFileError noCaptureDate() { return {Case::noCaptureDate}; }
    static PhotoFileError changedOnDisk() { return {Case::changedOnDisk}; }
    // The refusal of a photo another program holds open for writing (or holds a lease on) for
    // longer than a write waits: changedOnDisk, as their save may come at any moment, but nothing
    // has changed yet and the why says so ("il file è aperto in scrittura da un altro programma").
    static constexpr std::string_view openForWritingText = "aperto in scrittura da un altro programma";
    static PhotoFileError openForWriting() { return {Case::changedOnDisk, std::string(openForWritingText)}; }
    static PhotoFileError readOnly() { return {Case::readOnly}; }
    static PhotoFileError notRegularFile() { return {Case::notRegularFile}; }
    static PhotoFileError notEnoughSpace() { return {Case::notEnoughSpace}; }
    static PhotoFileError inconsistentClockMark() { return {Case::inconsistentClockMark}; }
    static PhotoFileError anotherOwner() { return {Case::anotherOwner}; }

    Case kind() const { return kind_; }
    // The payload texts; empty for the cases without them.
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Same case and, for the cases with a payload, the same texts.
    friend bool operator==(const PhotoFileError& a, const PhotoFileError& b) {
        return a.kind_ == b.kind_ && a.why_ == b.why_ && a.path_ == b.path_;
    }

private:
    PhotoFileError(Case kind, std::string why = {}, std::string path = {});

    Case kind_;
    std::string why_;
    std::string path_;
    std::string description_;
};

}  // namespace varnelt
