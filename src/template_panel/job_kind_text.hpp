#pragma once
// How the windows name a project's job kind: its title in the Job type picker and the hint under
// it. The template panel and the confirm sheet both read these.
#include <QString>

#include "credit/rights_check.hpp"

namespace varnelt {

QString jobKindTitle(JobKind kind);
// Empty for general, which needs no explanation.
QString jobKindHint(JobKind kind);

}  // namespace varnelt
