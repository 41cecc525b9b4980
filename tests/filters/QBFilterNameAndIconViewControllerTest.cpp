/*
 * Runs the name and icon editor against a real data model in a temporary home and checks what it
 * shows on opening, what a choice leaves pending and what Confirm writes to the filter. A filter's
 * icon is a map of kind, value and rendering mode, backed by an older plain icon name that decides
 * when the map is empty. Choices change the pending descriptor first; the filter and the image
 * store are touched when Confirm is pressed. The tests therefore compare the pending state, press
 * Confirm, and then look at the filter, the number of stored files and the count of close
 * requests.
 */
#include "FilterEditorTestSupport.h"

#include "CaseNames.h"
#include "PdfFixtures.h"
#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "filters/ui/QBSFSymbolPickerHostView.h"
#include "kit/ui/PopoverHost.h"
#include "model/QBFilterIconRenderer.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::waitUntil;
using Editor = QBFilterNameAndIconViewController;

class NameAndIconEditor : public test::FilterEditorFixture {
  protected:
    // The close callback counts through the fixture, so an editor made here must not outlive the
    // test. A null filter is allowed and gives the editor for a new filter.
    std::unique_ptr<Editor> make(Filter* filter) {
        auto editor = std::make_unique<Editor>(filter);
        editor->setDataModel(model.get());
        editor->setPopoverClose([this] { ++closes; });
        return editor;
    }
    // An empty map clears the descriptor instead of storing an empty one, which leaves the older
    // icon name as the filter's sole icon information.
    Filter* filterWith(const QString& legacyName, const QVariantMap& descriptor) {
        Filter* filter = model->insertFilterWithTitle(QStringLiteral("Work"), legacyName, ui);
        if (descriptor.isEmpty())
            filter->clearIconDescriptor();
        else
            filter->setIconDescriptor(descriptor);
        return filter;
    }
    // Puts a real image into the store and returns the descriptor the store made for it. A failure
    // is reported with EXPECT because a function with a return value cannot use ASSERT; the test
    // then goes on with an empty map.
    QVariantMap stored(const QString& mode) {
        platform::Error error;
        const auto descriptor = FilterIconAssetStore::storeImageAtURL(
            QUrl::fromLocalFile(makeImage(QStringLiteral("stored.png"))), mode, &error);
        EXPECT_TRUE(descriptor.has_value()) << error.message.toStdString();
        return descriptor.value_or(QVariantMap());
    }
    // A folder that does not exist lists no files, so the count is 0 until a first image is
    // stored. Tests compare it to prove that a copy was made or was not.
    int assetFileCount() {
        return int(QDir(home.filePath(QStringLiteral("icons"))).entryList(QDir::Files).size());
    }
    int closes = 0;
};

// Map equality covers keys as well as values, so comparing with this result also fails when the
// editor adds an extra key or leaves one out.
QVariantMap descriptor(const QString& kind, const QString& value, const QString& mode) {
    return {{"kind", kind}, {"value", value}, {"renderingMode", mode}};
}

// --- what an opened filter shows ----------------------------------------------------------------------

struct LoadCase {
    std::string name;
    QString legacyName;
    QVariantMap descriptor;  // "stored" as value: an image copied into the store first
    QString tab;
    QString kind;
    QString value;  // empty: the default built-in
};

class NameAndIconLoading : public NameAndIconEditor, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(NameAndIconLoading, OpensOnTheTabAndChoiceOfTheFiltersIcon) {
    const LoadCase& c = GetParam();
    QVariantMap icon = c.descriptor;
    // The table's values are built before a fixture and its temporary home exist, so an image
    // cannot be stored there. The word "stored" marks the row, and the real descriptor replaces it
    // here.
    if (icon.value("value").toString() == QLatin1String("stored"))
        icon = stored(icon.value("renderingMode").toString());
    auto editor = make(filterWith(c.legacyName, icon));
    EXPECT_EQ(editor->currentTabIdentifier(), c.tab);
    EXPECT_EQ(editor->pendingIconDescriptor().value("kind").toString(), c.kind);
    // An empty value asks for the editor's own default, "stored" asks for the value the store
    // handed out above, and other texts are compared as they stand, such as "c-folder".
    const QString expectedValue =
        c.value.isEmpty() ? editor->defaultBuiltInIconName()
                          : (c.value == QLatin1String("stored") ? icon.value("value").toString() : c.value);
    EXPECT_EQ(editor->pendingIconDescriptor().value("value").toString(), expectedValue);
    // This holds for the missing image too: the editor has to show some picture even when the file
    // named by the descriptor is not in the store.
    EXPECT_FALSE(editor->selectedIconPreviewImage().isNull());
}

// In the first five rows the older name is "c-flag" while the descriptor names something else,
// which shows that the descriptor wins. In the last four the descriptor is empty and the name
// decides: "c-image" is a built-in, "folder" a symbol, and an unknown or empty name falls back to
// the default built-in.
INSTANTIATE_TEST_SUITE_P(
    Table, NameAndIconLoading,
    ::testing::Values(
        LoadCase{"built in descriptor", "c-flag", descriptor("builtIn", "c-folder", "template"), "builtIn",
                 "builtIn", "c-folder"},
        LoadCase{"symbol descriptor", "c-flag", descriptor("sfSymbol", "folder", "template"), "sfSymbol",
                 "sfSymbol", "folder"},
        LoadCase{"emoji descriptor", "c-flag", descriptor("emoji", "🍋", "fullColor"), "emoji", "emoji", "🍋"},
        LoadCase{"stored image template", "c-flag", descriptor("image", "stored", "template"), "image",
                 "image", "stored"},
        LoadCase{"stored image missing from the store", "c-flag",
                 descriptor("image", "missing.png", "fullColor"), "image", "image", "missing.png"},
        LoadCase{"legacy built in name", "c-image", {}, "builtIn", "builtIn", "c-image"},
        LoadCase{"legacy symbol name", "folder", {}, "sfSymbol", "sfSymbol", "folder"},
        LoadCase{"legacy unknown name", "no.such.thing", {}, "builtIn", "builtIn", ""},
        LoadCase{"no legacy name", "", {}, "builtIn", "builtIn", ""}),
    [](const auto& info) { return test::caseName(info.param.name); });

// A descriptor of a kind this editor does not know (written by a later version, or by hand) selects
// nothing: the editor shows no choice, and Confirm writes the name but leaves the icon as stored.
struct UnknownKindCase {
    std::string name;
    QString kind;
};

class NameAndIconUnknownKind : public NameAndIconEditor,
                               public ::testing::WithParamInterface<UnknownKindCase> {};

TEST_P(NameAndIconUnknownKind, SelectsNothingAndConfirmKeepsTheStoredIcon) {
    // The descriptor says "c-image", the older name says "c-folder" and the fallback checked below
    // is "c-flag". With three different names, a value taken from the wrong place cannot pass
    // unnoticed.
    const QVariantMap icon =
        descriptor(GetParam().kind, QStringLiteral("c-image"), QStringLiteral("template"));
    Filter* filter = filterWith(QStringLiteral("c-folder"), icon);
    auto editor = make(filter);
    EXPECT_TRUE(editor->pendingIconDescriptor().isEmpty());
    EXPECT_TRUE(editor->pendingIconName().isEmpty());
    EXPECT_TRUE(editor->selectedIconPreviewImage().isNull());
    // With nothing pending, the name reported for older readers is still a usable built-in, even
    // though the pending name is empty.
    EXPECT_EQ(editor->selectedIconName(), QStringLiteral("c-flag"));
    EXPECT_TRUE(alerts.texts.isEmpty());

    editor->nameTextfield()->setText(QStringLiteral("Renamed"));
    editor->nextButtonPressed();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(filter->title(), QStringLiteral("Renamed"));
    // Confirm must compare equal to the untouched map here. Writing the empty pending descriptor
    // would erase an icon that another version can still read.
    EXPECT_EQ(filter->iconDescriptor(), icon);
    EXPECT_EQ(filter->iconName(), QStringLiteral("c-folder"));
}

TEST_P(NameAndIconUnknownKind, AChoiceMadeAfterOpeningIsApplied) {
    Filter* filter = filterWith(QStringLiteral("c-folder"),
                                descriptor(GetParam().kind, QStringLiteral("x"), QStringLiteral("template")));
    auto editor = make(filter);
    editor->selectEmoji(QStringLiteral("🍋"), false);
    editor->nextButtonPressed();
    EXPECT_EQ(filter->iconDescriptor(), descriptor("emoji", "🍋", "fullColor"));
}

// Kinds are matched exactly: "BuiltIn" is not "builtIn", and "emoji " with its trailing space is
// not "emoji". Trimming or ignoring case when reading the kind would break these rows.
INSTANTIATE_TEST_SUITE_P(Table, NameAndIconUnknownKind,
                         ::testing::Values(UnknownKindCase{"a new kind", "sticker"},
                                           UnknownKindCase{"built in with other case", "BuiltIn"},
                                           UnknownKindCase{"symbol under another word", "symbol"},
                                           UnknownKindCase{"kind with a trailing space", "emoji "}),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(NameAndIconEditor, TheCatalogueIsSortedIgnoringCaseAndItsFirstNameIsANewFiltersDefault) {
    const QStringList names = Editor::builtInIconCatalogue();
    ASSERT_FALSE(names.isEmpty());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Neighbours may compare as equal, since names that differ just in case have no fixed order
    // under this collator. The comparison is therefore "not greater" and not "less".
    for (int i = 1; i < names.size(); ++i)
        EXPECT_LE(collator.compare(names[i - 1], names[i]), 0) << names[i].toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(name.startsWith(QLatin1String("c-")));
    // No filter is given, so the pending icon comes from the catalogue's first name. The grid must
    // hold as many cells as the catalogue has names.
    auto editor = make(nullptr);
    EXPECT_EQ(editor->pendingIconName(), names.first());
    EXPECT_EQ(editor->selectedIconName(), names.first());
    EXPECT_EQ(editor->builtInGrid()->count(), names.size());
}

TEST_F(NameAndIconEditor, AStoredImageMissingFromTheStorePreviewsTheDefaultBuiltIn) {
    auto editor = make(filterWith("c-flag", descriptor("image", "missing.png", "fullColor")));
    // Both icons are rendered at the same size and compared pixel by pixel, because a QIcon has no
    // useful comparison of its own.
    const QImage shown = editor->selectedIconPreviewImage().pixmap(32).toImage();
    const QImage fallback =
        QBFilterIconRenderer::builtInIconWithName(editor->defaultBuiltInIconName()).pixmap(32).toImage();
    EXPECT_EQ(shown, fallback);
    editor->nextButtonPressed();
    // The fallback picture is for display. Confirm keeps the reference to the missing file, so the
    // icon can come back if the file does.
    EXPECT_EQ(editor->filter()->iconDescriptor(), descriptor("image", "missing.png", "fullColor"));
}

// --- emoji entries ---------------------------------------------------------------------------------------

struct EmojiCase {
    std::string name;
    QString entry;
    QString chosen;  // empty: nothing chosen
};

class NameAndIconEmoji : public NameAndIconEditor, public ::testing::WithParamInterface<EmojiCase> {};

TEST_P(NameAndIconEmoji, TakesTheFirstComposedCharacter) {
    const EmojiCase& c = GetParam();
    auto editor = make(nullptr);
    // Taken before the entry so that a refused one can be shown to leave the earlier choice as it
    // was, whatever the default is.
    const QVariantMap before = editor->pendingIconDescriptor();
    editor->selectEmoji(c.entry, true);
    if (c.chosen.isEmpty()) {
        EXPECT_EQ(editor->pendingIconDescriptor(), before);
        EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Enter an emoji to use it as the filter icon.")});
    } else {
        EXPECT_EQ(editor->pendingIconDescriptor(), descriptor("emoji", c.chosen, "fullColor"));
        EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("emoji"));
        // An emoji has no built-in name, so the pending name is empty while the selected name
        // falls back to "c-flag". Code that reads the older name alone still gets an icon.
        EXPECT_TRUE(editor->pendingIconName().isEmpty());
        EXPECT_EQ(editor->selectedIconName(), QStringLiteral("c-flag"));
    }
}

// Leading spaces are skipped and one composed character is taken, so "  ab" gives "a"; letters are
// accepted as well. The family keeps its five code points, joiners included, and drops the " x";
// the flag keeps both indicators. Cutting at a single code point would break the last two. White
// space alone is refused with the alert.
INSTANTIATE_TEST_SUITE_P(
    Table, NameAndIconEmoji,
    ::testing::Values(EmojiCase{"spaces then letters", "  ab", "a"},
                      EmojiCase{"family of joined scalars",
                                QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467 x"),
                                QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
                      EmojiCase{"flag of two regional indicators", QString::fromUtf8("\U0001F1EB\U0001F1F7"),
                                QString::fromUtf8("\U0001F1EB\U0001F1F7")},
                      EmojiCase{"only white space", " \n ", ""}),
    [](const auto& info) { return test::caseName(info.param.name); });

// --- images ---------------------------------------------------------------------------------------------

TEST_F(NameAndIconEditor, SwitchingFromAChosenImageToBuiltInsStoresNoImage) {
    Filter* filter = filterWith("c-flag", {});
    auto editor = make(filter);
    editor->selectImageURL(QUrl::fromLocalFile(makeImage(QStringLiteral("pic.png"))), true);
    // The value "pending" stands for an image that was chosen but not yet copied. The copy waits
    // for Confirm, which is why leaving the image tab before that can end with an empty store.
    ASSERT_EQ(editor->pendingIconDescriptor().value("value").toString(), QStringLiteral("pending"));
    editor->iconTabView()->setCurrentIndex(0);  // Built-ins, as a user picks the tab
    EXPECT_EQ(editor->pendingIconDescriptor().value("kind").toString(), QStringLiteral("builtIn"));
    editor->nextButtonPressed();
    EXPECT_EQ(assetFileCount(), 0);
    EXPECT_EQ(filter->iconDescriptor().value("kind").toString(), QStringLiteral("builtIn"));
    EXPECT_EQ(closes, 1);
}

TEST_F(NameAndIconEditor, ChangingTheModeOfAStoredImageOnlyChangesTheDescriptor) {
    const QVariantMap icon = stored(QStringLiteral("fullColor"));
    Filter* filter = filterWith("c-flag", icon);
    auto editor = make(filter);
    // Counted after the image was stored and before the change of mode, so the later comparison
    // proves that Confirm made no second copy.
    const int files = assetFileCount();
    // Setting the index from code does not send the combo box's activated signal, so the handler
    // is called directly on the next line. Index 1 is the template mode, as the expected
    // descriptor shows.
    editor->imageRenderingModePopup()->setCurrentIndex(1);
    editor->imageRenderingModeChanged();
    QVariantMap expected = icon;
    expected.insert("renderingMode", "template");
    EXPECT_EQ(editor->pendingIconDescriptor(), expected);
    editor->nextButtonPressed();
    EXPECT_EQ(assetFileCount(), files);
    EXPECT_EQ(filter->iconDescriptor(), expected);
}

TEST_F(NameAndIconEditor, BrowseOffersOneImageFileAndAlertsOnAFileThatIsNoImage) {
    auto editor = make(filterWith("c-flag", {}));
    // The name ends in .png but the content is no image, so the editor has to judge the file by
    // loading it and not by its extension.
    chooser.answer = {makeFile(QStringLiteral("notes.png"))};
    editor->browseButton()->click();
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_TRUE(chooser.asked[0].canChooseFiles);
    EXPECT_FALSE(chooser.asked[0].canChooseDirectories);
    EXPECT_FALSE(chooser.asked[0].allowsMultipleSelection);
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("That file could not be loaded as an image.")});
    chooser.answer = {makeImage(QStringLiteral("pic.png"))};
    editor->browseButton()->click();
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("image"));
    // The pending source is still the person's own file; the store has no part in it until
    // Confirm.
    EXPECT_EQ(editor->pendingImageSourceURL(), QUrl::fromLocalFile(chooser.answer.first()));
}

TEST_F(NameAndIconEditor, ADroppedImageOpensOnTheImageTab) {
    auto editor = make(filterWith("c-flag", {}));
    editor->prepareWithDroppedImageURL(QUrl::fromLocalFile(makeImage(QStringLiteral("drop.png"))));
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("image"));
    // A dropped image starts in full colour, and like a browsed one it is pending until confirmed.
    EXPECT_EQ(editor->pendingIconDescriptor(), descriptor("image", "pending", "fullColor"));
}

// A PDF's page is drawn off the main thread: the dropped file is chosen once its page came, and Confirm
// stores the copy with the picture read then (the main thread draws no page, so it could not read it).
TEST_F(NameAndIconEditor, ADroppedPdfIsChosenOnceItsPageCameAndConfirmStoresIt) {
    Filter* filter = filterWith("c-flag", {});
    auto editor = make(filter);
    const QString pdf = makeFile(QStringLiteral("icon.pdf"));
    {
        // The inner scope closes the file, which flushes the page to disk before the editor starts
        // to read it.
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(test::bluePagePdf());
    }
    editor->prepareWithDroppedImageURL(QUrl::fromLocalFile(pdf));
    // The tab changes at once, while the descriptor follows later. That is why the tab is checked
    // directly and the descriptor is waited for.
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("image"));
    ASSERT_TRUE(waitUntil(
        [&] { return editor->pendingIconDescriptor() == descriptor("image", "pending", "fullColor"); },
        30000));
    EXPECT_EQ(editor->pendingImageSourceURL(), QUrl::fromLocalFile(pdf));
    editor->nextButtonPressed();
    EXPECT_EQ(assetFileCount(), 1);
    EXPECT_EQ(filter->iconDescriptor().value("kind").toString(), QStringLiteral("image"));
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(u'|').toStdString();
}

// --- confirm --------------------------------------------------------------------------------------------

TEST_F(NameAndIconEditor, ConfirmWritesTheNameAsTypedAndTheLookedUpTitleOfABuiltInFilter) {
    Filter* filter =
        model->insertFilterWithTitle(QStringLiteral("IMAGES_FILTER"), QStringLiteral("c-image"), ui);
    // The stored title is the key IMAGES_FILTER, and the field shows the text looked up for it.
    // Confirming without typing writes "Images" over the key, so the filter no longer follows the
    // lookup afterwards.
    auto editor = make(filter);
    EXPECT_EQ(editor->nameTextfield()->text(), QStringLiteral("Images"));
    test::PostRecorder reloads{QString(ZMDataModel::kReloadFiltersSidebarNotification)};
    editor->nextButtonPressed();
    EXPECT_EQ(filter->title(), QStringLiteral("Images"));
    EXPECT_EQ(reloads.posts.size(), 1u);
    EXPECT_EQ(closes, 1);

    // An emptied field is accepted as well: the title becomes empty, and neither the old name nor
    // a default is put back.
    auto again = make(filter);
    again->nameTextfield()->clear();
    again->nextButtonPressed();
    EXPECT_EQ(filter->title(), QString());
}

// Opened over the window, the name field has the keyboard with the whole name selected, as a rename
// does: what the person types replaces the name.
TEST_F(NameAndIconEditor, OpensWithTheWholeNameSelectedSoTypingReplacesIt) {
    Filter* filter = filterWith("c-flag", {});
    PopoverHost host;
    Editor* editor = make(filter).release();
    host.setContent(editor);
    host.showRelativeTo(nullptr, QRectF(100, 100, 2, 1), PopoverHost::Edge::Below);
    // Focus arrives through the event loop after the popover is shown, so it is waited for. Keys
    // sent earlier could miss the selection and would then add to the name instead of replacing
    // it.
    ASSERT_TRUE(waitUntil([&] { return editor->nameTextfield()->hasFocus(); }));
    EXPECT_EQ(editor->nameTextfield()->selectedText(), QStringLiteral("Work"));
    QTest::keyClicks(editor->nameTextfield(), QStringLiteral("Home"));
    EXPECT_EQ(editor->nameTextfield()->text(), QStringLiteral("Home"));
}

TEST_F(NameAndIconEditor, OneClickOnABuiltInSelectsItAndADoubleClickConfirms) {
    Filter* filter = filterWith("c-flag", {});
    auto editor = make(filter);
    editor->show();
    QListWidget* grid = editor->builtInGrid();
    ASSERT_GE(grid->count(), 2);
    QListWidgetItem* second = grid->item(1);
    // Item rectangles are in viewport coordinates and need a laid-out grid. Hence the editor is
    // shown first and the clicks go to the viewport, not to the grid itself.
    const QPoint centre = grid->visualItemRect(second).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(editor->pendingIconName(), second->data(Qt::UserRole).toString());
    EXPECT_EQ(closes, 0);
    // Press, release, press, double-click, release.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
    // The whole sequence of presses must ask for closing once. Confirming on the second press as
    // well as on the double-click would make this 2.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(filter->iconDescriptor().value("value").toString(), second->data(Qt::UserRole).toString());
}

TEST_F(NameAndIconEditor, ReturnInAPickersSearchFieldPicksWithoutConfirmingAndInTheNameFieldConfirms) {
    auto editor = make(filterWith("c-flag", {}));
    editor->show();
    // Key focus needs an active window, so the editor is activated before the field takes the
    // focus.
    QApplication::setActiveWindow(editor.get());
    editor->iconTabView()->setCurrentIndex(1);
    auto* picker = editor->findChild<QBSFSymbolPickerHostView*>();
    ASSERT_NE(picker, nullptr);
    QLineEdit* field = picker->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("folder"));
    // Return picks the first symbol shown once the list has loaded.
    ASSERT_TRUE(waitUntil([&] {
        // Return is pressed again on each turn, since a press made before the symbols have loaded
        // picks nothing. The check of closes below therefore covers a number of presses, with and
        // without a pick.
        QTest::keyClick(field, Qt::Key_Return);
        return editor->pendingIconDescriptor().value("kind").toString() == QLatin1String("sfSymbol");
    }));
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("sfSymbol"));
    EXPECT_EQ(closes, 0);
    editor->nameTextfield()->setFocus();
    QTest::keyClick(editor->nameTextfield(), Qt::Key_Return);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace quenbrook
