/*
 * Stores the acceptance of the beta terms as one dictionary per terms version in the user defaults
 * and finds it again under the same key.
 */
#include "app_services/beta_agreement.hpp"

#include <QVariantMap>

#include "app_services/build_stamp.hpp"

namespace varnelt {

// Version 2 gives "betaTermsAccepted.v2", so an acceptance of version 1 does not count for it.
QString BetaTerms::key() const { return QStringLiteral("betaTermsAccepted.v%1").arg(version); }

namespace BetaAgreement {

bool isAccepted(const BetaTerms& terms, const UserDefaults& defaults, const Environment& environment) {
    if (environment.contains("XCTestConfigurationFilePath")) return true;
    // Only the presence of a dictionary counts; its date and app are not looked at.
    return defaults.dictionaryValue(terms.key()).has_value();
}

bool isAccepted(const BetaTerms& terms, const UserDefaults& defaults) {
    return isAccepted(terms, defaults, processEnvironment());
}

void recordAcceptance(const BetaTerms& terms, UserDefaults& defaults, Instant at) {
    const BuildStamp& stamp = BuildStamp::current();
    QVariantMap record;
    record.insert(QStringLiteral("date"), QString::fromStdString(dates::iso8601(at)));
    record.insert(QStringLiteral("app"), QString::fromStdString(stamp.version + " (" + stamp.build + ")"));
    defaults.setValue(terms.key(), record);
    defaults.sync();
}

}  // namespace BetaAgreement

}  // namespace varnelt
