#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook::test {

// Fake browsers as desktop entries in a private XDG tree, so GIO sees only them. GIO reads the XDG
// variables once per process, so `install` must run before anything asks GIO (call it from a static
// initialiser of the test file); the tree lives until the process ends.
//
// Entries: google-chrome ("Google Chrome"), chromium, brave-browser ("Brave Web Browser"), firefox-esr
// ("Firefox ESR", default for http and https), org.example.Surfer ("Surfer", unknown to the table) and
// custom-handler (handles "custom:"). Each entry starts the test helper's recorder, which appends its
// arguments to `recordFile(id)`.
class DesktopEntryFixture {
  public:
    static DesktopEntryFixture& install();

    QString root() const { return root_; }
    QString recordFile(const QString& identifier) const;
    QStringList recordedArguments(const QString& identifier) const;
    void clearRecords() const;
    // The PNG the working entries name as their icon.
    QString iconPath() const;
    // Entries no desktop should hold, in the system data folder, written before GIO is first asked:
    // "big-entry" (64 MB of keys, for text/plain), "huge-icon" (for application/pdf; its Icon= is a
    // small PNG declaring 5,600 x 5,600 pixels) and "pdf-viewer" (an ordinary one for application/pdf);
    // "long-name" (a name of 1 MB, for application/x-long-name), "a-b-c-d-e-f-g-h-i-j-deep-entry"
    // (64 MB ten folders down, with the ordinary "deep-neighbour", for application/x-deep-entry, and
    // alone for the scheme "hostile") and
    // "many-0" to "many-59" (each just under 1 MB, for application/x-many-entries).
    static DesktopEntryFixture& installWithHostileEntries();
    QString hugeIconPath() const;

  private:
    DesktopEntryFixture();
    void writeEntry(const QString& identifier, const QString& name, const QString& mimeTypes);
    QString root_;
};

}  // namespace quenbrook::test
