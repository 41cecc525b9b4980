/*
 * Logs an error when a shortcut event arrives that matched more than one shortcut. install() puts
 * the filter on the application object, where it sees events before their receivers do. It only
 * reports: the base eventFilter() returns false, so the event goes on unchanged.
 */
#include "kit/ui/AmbiguousShortcutReporter.h"

#include "kit/logging/Log.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcutEvent>

namespace quenbrook {

namespace {

// The object as a reader of the log finds it: its name, else its class.
QString describe(const QObject* object) {
    if (object == nullptr) {
        return QStringLiteral("(none)");
    }
    const QString name = object->objectName();
    const QString type = QString::fromLatin1(object->metaObject()->className());
    return name.isEmpty() ? type : QStringLiteral("%1 \"%2\"").arg(type, name);
}

}  // namespace

void AmbiguousShortcutReporter::install() {
    QCoreApplication* application = QCoreApplication::instance();
    // A reporter that is already a direct child means the filter is in place; a second one would
    // log each event twice.
    if (application == nullptr || application->findChild<AmbiguousShortcutReporter*>(
                                      QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    // The application is the parent, so it deletes the reporter.
    application->installEventFilter(new AmbiguousShortcutReporter(application));
}

bool AmbiguousShortcutReporter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (shortcut->isAmbiguous()) {
            // The event reaches one of the competing shortcuts, so only that one can be named.
            QB_LOG_ERROR(QStringLiteral("[Keys] ambiguous shortcut %1: more than one action of the window "
                                        "claims it, so none runs (one of them: %2 in %3)")
                             .arg(shortcut->key().toString(QKeySequence::PortableText), describe(watched),
                                  describe(watched->parent())));
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quenbrook
