#pragma once

#include "kit/logging/LoggingSetup.h"

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QMessageLogContext>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace quenbrook::test {

// Qt's model checker over a model for as long as the check lives: it walks the model's rows, columns,
// parents and data at once and again after every signal the model sends, and each broken rule
// (a row count that disagrees with the inserts announced, an index of another model, data of a wrong
// type for its role) fails the running test with the checker's own text.
class ModelCheck {
  public:
    explicit ModelCheck(QAbstractItemModel* model) {
        installHandler();
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }

  private:
    static inline QtMessageHandler previous_ = nullptr;

    // The program's own routing of Qt's messages goes first, so the checker's warnings reach this
    // handler whichever test set up logging before.
    static void installHandler() {
        static std::once_flag once;
        std::call_once(once, [] {
            LoggingSetup::routeQtMessages();
            previous_ = qInstallMessageHandler(handle);
        });
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && std::strcmp(context.category, "qt.modeltest") == 0 && type != QtDebugMsg) {
            ADD_FAILURE() << "model check: " << message.toStdString();
            return;
        }
        if (previous_) {
            previous_(type, context, message);
        }
    }

    std::unique_ptr<QAbstractItemModelTester> tester_;
};

}  // namespace quenbrook::test
