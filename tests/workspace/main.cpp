// The workspace tests run inside a QCoreApplication: the model answers through queued calls.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/spoken_language.hpp"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // In English with its catalogue, as the program starts: counted texts have their singular.
    varnelt::test::speak(varnelt::AppLanguage::english);
    return RUN_ALL_TESTS();
}
