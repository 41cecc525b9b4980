#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace quenbrook {

class FileItem;

// What the per-application list asks of the desktop about one application: whether it is installed,
// which files it opens and which URL schemes it handles. Answers come from the desktop entries through
// GIO and are cached per type, so a list of many items of few types costs few lookups. Thread-safe;
// tests override the three questions.
class ApplicationRelevance {
  public:
    virtual ~ApplicationRelevance() = default;

    static std::shared_ptr<ApplicationRelevance> shared();

    // The items that concern the application, in their order: its own, the files it opens and the
    // pages whose scheme it handles (one answer per scheme for the whole call). None for no application.
    std::vector<FileItem*> relevantItems(const std::vector<FileItem*>& items, const QString& forBundleID);

    // The application's desktop file, empty when no such application is installed.
    virtual QString applicationPath(const QString& bundleID);
    // Whether the application opens the file as viewer or editor: it is registered for the file's MIME
    // type (by name; folders are "inode/directory") or one the type inherits from.
    virtual bool applicationAcceptsFile(const QString& bundleID, const QString& path, bool isFolder);
    // The applications registered for the URL scheme (lower case), by desktop-entry ID.
    virtual QStringList applicationsForURLScheme(const QString& scheme);

  private:
    QSet<QString> handlersForType(const QString& type);

    std::mutex mutex_;
    QHash<QString, QSet<QString>> handlersByType_;
};

}  // namespace quenbrook
