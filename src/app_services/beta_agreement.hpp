#pragma once
// The terms of a beta release and their acceptance, remembered per version of the terms in the
// user defaults, so that the terms come back only when they change.
#include <string>
#include <vector>

#include <QString>

#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"

namespace varnelt {

struct BetaTerms {
    int version = 1;
    std::string title;
    std::string intro;
    std::vector<std::string> points;
    std::string checkbox;
    std::string accept;
    std::string quit;

    // "betaTermsAccepted.v<version>"
    QString key() const;
};

namespace BetaAgreement {

// True under a test host ("XCTestConfigurationFilePath" only), else when a dictionary of any
// content is stored under the terms' key.
bool isAccepted(const BetaTerms& terms, const UserDefaults& defaults, const Environment& environment);
bool isAccepted(const BetaTerms& terms, const UserDefaults& defaults);
// {"date": ISO 8601 to the second in UTC, "app": "<version> (<build>)"}, replacing any earlier one.
void recordAcceptance(const BetaTerms& terms, UserDefaults& defaults, Instant at);

}  // namespace BetaAgreement

}  // namespace varnelt
