#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook::platform {

// The type identifiers the program stores in items and data types, derived from MIME types.
//
// A MIME type with an identifier of its own (a folder, an image, a desktop entry, …) is stored as
// that identifier; any other MIME type is stored as its own name ("text/x-python"). Conformance
// works on both forms through the identifiers' own hierarchy and MIME inheritance, and only on the
// text: it answers as well for an identifier whose file is gone.
class TypeIdentifiers {
  public:
    static constexpr QLatin1StringView kItem{"public.item"};
    static constexpr const char* kContent = "public.content";
    static constexpr const char* kData = "public.data";
    static constexpr QLatin1StringView kDirectory{"public.directory"};
    static constexpr QLatin1StringView kFolder{"public.folder"};
    static constexpr QLatin1StringView kPackage{"com.apple.package"};
    static constexpr QLatin1StringView kBundle{"com.apple.bundle"};
    static constexpr const char* kApplication = "com.apple.application";
    static constexpr QLatin1StringView kApplicationBundle{"com.apple.application-bundle"};
    static constexpr QLatin1StringView kText{"public.text"};
    static constexpr const char* kCompositeContent = "public.composite-content";
    static constexpr const char* kPDF = "com.adobe.pdf";
    static constexpr QLatin1StringView kImage{"public.image"};
    static constexpr const char* kMovie = "public.movie";
    static constexpr const char* kAudio = "public.audio";
    static constexpr QLatin1StringView kURL{"public.url"};
    static constexpr const char* kFileURL = "public.file-url";

    // The identifier stored for a MIME type (aliases resolved): its mapped identifier, else the
    // MIME type's canonical name. Empty for an empty name.
    static QString identifierForMimeType(const QString& mimeName);

    // The identifier of a file system object. Folders are told apart by name (packages by their
    // extension); a regular file is looked up by its name first, and its content is read only when
    // the name says nothing. Other objects (fifos, sockets, devices) are never opened.
    enum class Kind { RegularFile, Directory, Other };
    static QString identifierForPath(const QString& path, Kind kind);

    // The identifier for a file name extension (without the dot), or empty when no type is known
    // for it.
    static QString identifierForExtension(const QString& extension);

    // Whether `identifier` is `parent` or one of its descendants. Either may be an identifier of the
    // program or a MIME type name.
    static bool conformsTo(const QString& identifier, const QString& parent);
    // Whether `identifier` conforms to any of `parents`: the same answer as asking conformsTo of
    // each, with the identifier's ancestors looked up once.
    static bool conformsToAny(const QString& identifier, const QStringList& parents);

    // Whether the identifier names a type: one of the program's or a known MIME type.
    static bool isKnown(const QString& identifier);

    // Folders with one of these extensions are packages: one item, whose content is never tracked.
    static const QStringList& packageExtensions();
    static bool isPackageExtension(const QString& extension);
};

}  // namespace quenbrook::platform
