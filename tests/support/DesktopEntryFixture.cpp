/*
 * Builds a temporary XDG tree in which GIO finds a fixed set of desktop entries, and reads back
 * what started entries recorded. The first call of `install` creates the folders, points the XDG
 * variables at them, makes GLib cache those paths, then writes the icon, the entries, the MIME
 * cache and the defaults. `installWithHostileEntries` goes through `install` first and adds
 * oversized entries to the system data folder of the same tree. Both do their work once per
 * process and return the same object.
 */
#include "DesktopEntryFixture.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <glib.h>

#include <unistd.h>

namespace quenbrook::test {

namespace {

// The hostile entries' sizes: just under the bound of one entry, and how many of those.
constexpr qsizetype kEntryBytes = 1040000;
constexpr int kManyEntries = 60;

// Creates the parent folder first, because QFile does not, and replaces earlier content. A file
// that cannot be opened is skipped without a message.
void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text);
    }
}

}  // namespace

DesktopEntryFixture& DesktopEntryFixture::install() {
    static DesktopEntryFixture* fixture = new DesktopEntryFixture();  // lives until exit
    return *fixture;
}

DesktopEntryFixture::DesktopEntryFixture() {
    static QTemporaryDir dir;  // removed at exit
    root_ = dir.path();
    for (const char* sub : {"data/applications", "config", "dirs/data", "dirs/config", "records"}) {
        QDir().mkpath(root_ + QLatin1Char('/') + QLatin1String(sub));
    }
    qputenv("XDG_DATA_HOME", (root_ + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root_ + QStringLiteral("/config")).toLocal8Bit());
    // Setting this list replaces the default search path, so entries installed under /usr/share
    // stay out of the results.
    qputenv("XDG_DATA_DIRS", (root_ + QStringLiteral("/dirs/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (root_ + QStringLiteral("/dirs/config")).toLocal8Bit());
    // GLib keeps the first answers for the whole process: take them now, before a test's temporary
    // home moves the variables elsewhere.
    g_get_user_data_dir();
    g_get_user_config_dir();
    g_get_system_data_dirs();
    g_get_system_config_dirs();

    QImage icon(16, 16, QImage::Format_ARGB32);
    // A QImage made from a size alone has uninitialised pixels, so it is filled before it is
    // saved.
    icon.fill(Qt::red);
    icon.save(iconPath(), "PNG");

    const QString web = QStringLiteral("x-scheme-handler/http;x-scheme-handler/https;text/html;");
    writeEntry(QStringLiteral("google-chrome"), QStringLiteral("Google Chrome"), web);
    writeEntry(QStringLiteral("chromium"), QStringLiteral("Chromium"), web);
    writeEntry(QStringLiteral("brave-browser"), QStringLiteral("Brave Web Browser"), web);
    writeEntry(QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), web);
    writeEntry(QStringLiteral("org.example.Surfer"), QStringLiteral("Surfer"), web);
    writeEntry(QStringLiteral("custom-handler"), QStringLiteral("Custom"),
               QStringLiteral("x-scheme-handler/custom;"));
    // GIO takes the types an entry handles from this cache (update-desktop-database writes it).
    writeText(root_ + QStringLiteral("/data/applications/mimeinfo.cache"),
              "[MIME Cache]\n"
              "x-scheme-handler/http=google-chrome.desktop;chromium.desktop;brave-browser.desktop;"
              "firefox-esr.desktop;org.example.Surfer.desktop;\n"
              "x-scheme-handler/https=google-chrome.desktop;chromium.desktop;brave-browser.desktop;"
              "firefox-esr.desktop;org.example.Surfer.desktop;\n"
              "text/html=google-chrome.desktop;chromium.desktop;brave-browser.desktop;firefox-esr.desktop;"
              "org.example.Surfer.desktop;\n"
              "x-scheme-handler/custom=custom-handler.desktop;\n");
    // The user's defaults, one ID per scheme. text/html gets no default in this list.
    writeText(root_ + QStringLiteral("/config/mimeapps.list"),
              "[Default Applications]\n"
              "x-scheme-handler/http=firefox-esr.desktop\n"
              "x-scheme-handler/https=firefox-esr.desktop\n"
              "x-scheme-handler/custom=custom-handler.desktop\n");
}

DesktopEntryFixture& DesktopEntryFixture::installWithHostileEntries() {
    // The lambda is the static's initialiser, so the large files are written once, on the first
    // call. `install` runs inside it because the root path has to exist before anything is added
    // below it.
    static DesktopEntryFixture& fixture = []() -> DesktopEntryFixture& {
        DesktopEntryFixture& installed = install();
        const QString applications = installed.root() + QStringLiteral("/dirs/data/applications/");
        QDir().mkpath(applications);
        // The system's MIME database, so files get their types by name.
        QFile::link(QStringLiteral("/usr/share/mime"), installed.root() + QStringLiteral("/dirs/data/mime"));
        {
            // Millions of keys: GIO's reader takes seconds over it.
            QFile file(applications + QStringLiteral("big-entry.desktop"));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(
                    "[Desktop Entry]\nType=Application\nName=Big Entry\nExec=true %f\n"
                    "MimeType=text/plain;\n");
                QByteArray block;
                // One block holds 4,096 keys in 84,906 bytes. The loop below repeats the same
                // block, so the key names recur and only the number of lines grows.
                for (int i = 0; i < 4096; ++i) {
                    block += "X-Padding-" + QByteArray::number(i) + "=value\n";
                }
                // `size` flushes QFile's buffer before it answers, so it counts what was just
                // written. The loop ends after 791 blocks, the first count to reach 67,108,864
                // bytes, which makes about 3.2 million lines.
                while (file.size() < 64 * 1024 * 1024) {
                    file.write(block);
                }
            }
        }
        {
            // Four bytes a pixel make about 125 MB in memory, while one flat colour compresses to
            // a small PNG. The scope frees the pixels before the next entries are built.
            QImage huge(5600, 5600, QImage::Format_ARGB32);
            huge.fill(Qt::blue);
            huge.save(installed.hugeIconPath(), "PNG");
        }
        writeText(applications + QStringLiteral("huge-icon.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Huge Icon\nExec=true %f\n"
                                 "Icon=%1\nMimeType=application/pdf;\n")
                      .arg(installed.hugeIconPath())
                      .toUtf8());
        writeText(applications + QStringLiteral("pdf-viewer.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=PDF Viewer\nExec=true %f\n"
                                 "Icon=%1\nMimeType=application/pdf;\n")
                      .arg(installed.iconPath())
                      .toUtf8());
        // A name filling an entry just under the bound of one.
        QByteArray longName = "[Desktop Entry]\nType=Application\nExec=true %f\nName=";
        // `Name=` has to be the last key, as the padding continues its value. The text so far is
        // 51 bytes, so 1,040,000 - 51 - 1 = 1,039,948 letters and the line end bring the file to
        // exactly kEntryBytes.
        longName += QByteArray(kEntryBytes - longName.size() - 1, 'W') + '\n';
        writeText(applications + QStringLiteral("long-name.desktop"), longName);
        // 64 MB (sparse) ten folders down, beside an ordinary entry for the same type.
        {
            // A desktop ID joins the subfolders with dashes, so this file is listed in the cache
            // below as a-b-c-d-e-f-g-h-i-j-deep-entry.desktop.
            const QString deep = applications + QStringLiteral("a/b/c/d/e/f/g/h/i/j/deep-entry.desktop");
            QDir().mkpath(QFileInfo(deep).path());
            QFile file(deep);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write("[Desktop Entry]\nType=Application\nName=Deep Entry\nExec=true %f\n");
                // Growing the file writes no data: everything after the short header reads as zero
                // bytes.
                file.resize(64 * 1024 * 1024);
            }
        }
        writeText(applications + QStringLiteral("deep-neighbour.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Deep Neighbour\nExec=true %f\n");
        // Sixty entries of keys, each just under the bound (links of one file, so only one is written).
        QByteArray many = "[Desktop Entry]\nType=Application\nName=Many\nExec=true %f\n";
        // The margin of 64 is wider than one padding line (22 bytes with a five-digit number), so
        // the last line added cannot carry the text past kEntryBytes.
        for (int i = 0; many.size() < kEntryBytes - 64; ++i) {
            many += "X-Padding-" + QByteArray::number(i) + "=value\n";
        }
        writeText(applications + QStringLiteral("many-0.desktop"), many);
        QByteArray manyIDs;
        for (int i = 0; i < kManyEntries; ++i) {
            const QByteArray name = "many-" + QByteArray::number(i) + ".desktop";
            // many-0 is the file just written, so it is only listed, not linked: a hard link onto
            // an existing name fails. A failed link ends the process, because the cache would
            // otherwise name an entry that does not exist.
            if (i > 0 &&
                ::link(QFile::encodeName(applications + QStringLiteral("many-0.desktop")).constData(),
                       QFile::encodeName(applications + QString::fromLatin1(name)).constData()) != 0) {
                qFatal("could not link %s", name.constData());
            }
            manyIDs += name + ';';
        }
        // The long-name, deep and many entries have no MimeType line of their own, so this cache
        // is the only place that ties them to a type.
        writeText(applications + QStringLiteral("mimeinfo.cache"),
                  "[MIME Cache]\ntext/plain=big-entry.desktop;\n"
                  "application/pdf=pdf-viewer.desktop;huge-icon.desktop;\n"
                  "application/x-long-name=long-name.desktop;\n"
                  "application/x-deep-entry=deep-neighbour.desktop;a-b-c-d-e-f-g-h-i-j-deep-entry.desktop;\n"
                  "x-scheme-handler/hostile=a-b-c-d-e-f-g-h-i-j-deep-entry.desktop;\n"
                  "application/x-many-entries=" +
                      manyIDs + '\n');
        return installed;
    }();
    return fixture;
}

QString DesktopEntryFixture::hugeIconPath() const {
    return root_ + QStringLiteral("/huge-icon.png");
}

QString DesktopEntryFixture::iconPath() const {
    return root_ + QStringLiteral("/browser-icon.png");
}

QString DesktopEntryFixture::recordFile(const QString& identifier) const {
    return root_ + QStringLiteral("/records/") + identifier + QStringLiteral(".txt");
}

// Gives an empty list when nothing was recorded yet. Skipping empty parts drops the piece after
// the final line end, so "a\nb\n" gives two arguments; an argument recorded as a blank line is
// dropped with it.
QStringList DesktopEntryFixture::recordedArguments(const QString& identifier) const {
    QFile file(recordFile(identifier));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void DesktopEntryFixture::clearRecords() const {
    QDir records(root_ + QStringLiteral("/records"));
    // `entryList` returns a finished list of names, so removing files does not disturb the loop.
    // The folder itself stays.
    for (const QString& name : records.entryList(QDir::Files)) {
        records.remove(name);
    }
}

void DesktopEntryFixture::writeEntry(const QString& identifier, const QString& name,
                                     const QString& mimeTypes) {
    // QB_TEST_HELPER has to be a string literal, as it is joined to the text beside it at compile
    // time. The record path is the one `recordedArguments` reads later.
    const QString program = QStringLiteral(QB_TEST_HELPER " record-args ") + recordFile(identifier);
    // One `arg` call with four values fills the markers in a single pass, so a "%1" inside a name
    // would not be replaced again. %u is not a numbered marker and stays in the file, where it is
    // the field code for the URL to open.
    const QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\nIcon=%3\nMimeType=%4\n")
            .arg(name, program, iconPath(), mimeTypes);
    writeText(root_ + QStringLiteral("/data/applications/") + identifier + QStringLiteral(".desktop"),
              text.toUtf8());
}

}  // namespace quenbrook::test
