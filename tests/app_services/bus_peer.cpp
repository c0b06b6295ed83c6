// Another process on the session bus for the notification tests.
//   bus_peer listen MS NAME...  prints "ready", then "got NAME" for each notification, for MS ms
//   bus_peer post MS NAME       observes and posts NAME, prints what arrives, for MS ms
#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <string>
#include <vector>

#include "app_services/dbus_family_notifications.hpp"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 4) return 64;
    const std::string mode = argv[1];
    varnelt::DBusFamilyNotifications notifications;
    if (!notifications.isOnBus()) return 3;
    std::vector<varnelt::FamilyNotifications::Observation> observations;
    for (int i = 3; i < argc; ++i) {
        const std::string name = argv[i];
        observations.push_back(notifications.observe(name, [name] { std::cout << "got " << name << std::endl; }));
    }
    QTimer::singleShot(std::stoi(argv[2]), &application, &QCoreApplication::quit);
    if (mode == "post") QTimer::singleShot(0, [&] { notifications.post(argv[3]); });
    else std::cout << "ready" << std::endl;
    return application.exec();
}
