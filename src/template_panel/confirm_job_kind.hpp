#pragma once
// The titles of the job kinds, as the job type picker shows them.
#include <QString>

#include "credit/rights_check.hpp"

namespace varnelt {

QString confirmJobKindTitle(JobKind kind);

}  // namespace varnelt
