#include "platform/desktop/WindowHints.h"

namespace quenbrook::platform {

bool WindowHints::available() {
    return false;
}
bool WindowHints::setFloating(quint32, bool) {
    return false;
}
bool WindowHints::setOnAllDesktops(quint32, bool) {
    return false;
}
bool WindowHints::setSkipTaskbarAndPager(quint32, bool) {
    return false;
}
bool WindowHints::activate(quint32, quint32) {
    return false;
}
QStringList WindowHints::netWmState(quint32) {
    return {};
}

}  // namespace quenbrook::platform
