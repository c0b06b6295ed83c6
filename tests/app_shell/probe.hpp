#pragma once
// A test-only probe inside the application: a local socket on which a test finds widgets by
// object name, clicks, types, reads texts, takes screenshots and reads the model's state. One
// JSON object a line each way; actions that may open a modal dialog run after the reply.
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

namespace varnelt {

class VarneltCreditApp;

class Probe final : public QObject {
public:
    // Lives as long as the application, its parent.
    Probe(VarneltCreditApp& app, const QString& socketPath);

private:
    nlohmann::json handle(const nlohmann::json& request);

    VarneltCreditApp& app_;
    QLocalServer server_;
};

}  // namespace varnelt
