#include "platform/store/PersistentStore.h"

namespace quenbrook::platform {

struct PersistentStore::Impl {
    QString path;
    QString uuid;
    int version = 0;
    QVariantMap metadata;
};

PersistentStore::PersistentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PersistentStore::~PersistentStore() = default;
const QString& PersistentStore::path() const { return impl_->path; }
bool PersistentStore::isInMemory() const { return impl_->path.isEmpty(); }
const QString& PersistentStore::uuid() const { return impl_->uuid; }
int PersistentStore::schemaVersion() const { return impl_->version; }
QVariantMap PersistentStore::metadata() const { return impl_->metadata; }
bool PersistentStore::setMetadata(const QVariantMap& metadata) {
    impl_->metadata = metadata;
    return true;
}

}  // namespace quenbrook::platform
