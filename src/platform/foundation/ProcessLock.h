#pragma once

#include <QString>

namespace quenbrook::platform {

// An exclusive lock on a file, held until the object goes away (flock: it belongs to the open file,
// so a second open in the same process conflicts too, and it ends with the process).
class ProcessLock {
  public:
    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Creates the file (0600, no symbolic link followed) and takes the lock without waiting.
    bool tryLock(const QString& path, QString* problem = nullptr);
    void unlock();
    bool isLocked() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace quenbrook::platform
