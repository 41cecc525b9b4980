#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace quenbrook {

// How the data model shows a failure to the user. The widget layer implements it and registers it at
// start-up; the data model calls it on the main thread only (alerts built elsewhere crash Qt).
// In the program: MessageBoxPresenter (kit/ui/MessageBoxPresenter.h).
class ErrorPresenter {
  public:
    virtual ~ErrorPresenter() = default;

    // Shows the error; true when the presenter handled it (the user saw it and chose what to do).
    virtual bool presentError(const platform::Error& error) = 0;
    // A modal question with two buttons; true when the user chose the first one.
    virtual bool runAlert(const QString& message, const QString& informativeText, const QString& firstButton,
                          const QString& secondButton) = 0;
    // A modal question before a step that cannot be taken back: true only when the user chose
    // `destructiveButton`. Return and Escape both answer with `cancelButton`, its default.
    virtual bool runDestructiveAlert(const QString& message, const QString& informativeText,
                                     const QString& destructiveButton, const QString& cancelButton) = 0;
};

}  // namespace quenbrook
