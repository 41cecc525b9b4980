/*
 * Runs the welcome or what's-new dialog as a row of pages over an OnboardingSheetState. The state
 * holds the step and the chosen folders; buttons change the state, and its signals bring
 * syncToStep and refreshChosenFolders to update the widgets. A step is an index into pages_, which
 * the stack and the dots follow in the same order. The first-run flow ends through
 * state_->complete, and the sheet closes only when that succeeds. Hooks in env_ take the place of
 * the shared chooser, alerts, folder list and link opening when they are set.
 */
#include "integrations/ui/OnboardingSheetView.h"

#include "integrations/IntegrationsAnalytics.h"
#include "integrations/ManualLinks.h"
#include "integrations/OnboardingLinks.h"
#include "integrations/TipCenter.h"
#include "integrations/ui/ConnectToolsView.h"
#include "integrations/ui/OnboardingParts.h"
#include "kit/StringUtils.h"
#include "kit/ZMKitUtils.h"
#include "kit/ui/FolderChooser.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quenbrook {

namespace {

using Flow = OnboardingSheetState::Flow;

// A text of the sheet from the program's string table; the English text is the key.

QString standardizedPath(const QUrl& url) {
    // Works on the text alone: "/home/a/x/../Docs/" becomes "/home/a/Docs", but symbolic links are
    // not followed.
    return QDir::cleanPath(url.toLocalFile());
}

QFont scaledFont(const QWidget* widget, qreal factor, bool bold = false) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// ---- OpenPanelDelegate

OpenPanelDelegate::OpenPanelDelegate(OnboardingSheetState* state, QStringList watchedFolderPaths)
    : state_(state), watchedFolderPaths_(std::move(watchedFolderPaths)) {}

// Answers whether the chooser may offer a folder. It has to exist and be a directory, must not be
// watched already and must not be among the folders picked in this sheet.
bool OpenPanelDelegate::shouldEnableURL(const QUrl& url) const {
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isDir()) {
        return false;
    }
    // The watched paths are compared in the form with a tilde for the home folder, so the
    // candidate is shortened the same way first; a full path would not match.
    if (watchedFolderPaths_.contains(stringByAbbreviatingWithTildeInPathWithRealHome(url.toLocalFile()))) {
        return false;
    }
    // The picked folders are read from the state at each call, so one added while the delegate
    // lives is ruled out at once. Without a state this check is left out.
    if (state_) {
        const QString standardized = standardizedPath(url);
        const QList<QUrl>& chosen = state_->userAddedFolders();
        if (std::any_of(chosen.begin(), chosen.end(),
                        [&](const QUrl& added) { return standardizedPath(added) == standardized; })) {
            return false;
        }
    }
    return true;
}

// ---- OnboardingSheetView

OnboardingSheetView::OnboardingSheetView(QWidget* parent, OnboardingSheetState* state)
    : OnboardingSheetView(parent, state, Environment()) {}

OnboardingSheetView::OnboardingSheetView(QWidget* parent, OnboardingSheetState* state,
                                         Environment environment,
                                         std::optional<OnboardingSheetState::Flow> flow)
    : QDialog(parent), state_(state ? state : &OnboardingSheetState::shared()), env_(std::move(environment)) {
    setObjectName(QStringLiteral("OnboardingSheet"));
    setWindowTitle(platform::StringTable::text("Welcome to Quenbrook"));
    // Part of its window: a title and a close box, no minimise or maximise (for the window managers
    // that read the hints; openbox offers minimise all the same, see changeEvent).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    // Fixed for the life of the sheet. An explicit flow wins over the state's own, and pages_, the
    // analytics names and the last button's title follow from it.
    flow_ = flow.value_or(state_->flow());
    pages_ = pages(flow_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    stack_ = new QStackedWidget(this);
    // The stack gets the pages in the order of pages_, so one index serves both. The pages are
    // made before the dots and buttons, so code run from makePage cannot count on those.
    for (Page page : std::as_const(pages_)) {
        stack_->addWidget(makePage(page));
    }
    // On a screen too small for the whole sheet the pages scroll above the buttons.
    auto* pageScroll = new QScrollArea(this);
    pageScroll->setObjectName(QStringLiteral("OnboardingPageScroll"));
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setFocusPolicy(Qt::NoFocus);  // no stop of its own for Tab; the keys stay with the page
    pageScroll->setWidgetResizable(true);
    pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroll->setWidget(stack_);
    column->addWidget(pageScroll, 1);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 16, 24, 16);
    footer->setSpacing(8);
    dots_ = new PageDots(this);
    footer->addWidget(dots_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    back_ = new QPushButton(platform::StringTable::text("Back"), this);
    back_->setObjectName(QStringLiteral("OnboardingBack"));
    back_->setAutoDefault(false);
    footer->addWidget(back_);
    primary_ = new QPushButton(this);
    primary_->setObjectName(QStringLiteral("OnboardingPrimary"));
    primary_->setDefault(true);
    footer->addWidget(primary_);
    column->addLayout(footer);

    connect(back_, &QPushButton::clicked, this, &OnboardingSheetView::backAction);
    connect(primary_, &QPushButton::clicked, this, &OnboardingSheetView::primaryAction);
    // The sheet follows the state, not its own buttons, so a step or folder changed from elsewhere
    // shows here as well.
    connect(state_.data(), &OnboardingSheetState::stepChanged, this, &OnboardingSheetView::syncToStep);
    connect(state_.data(), &OnboardingSheetState::userAddedFoldersChanged, this,
            &OnboardingSheetView::refreshChosenFolders);
    // A push button that takes the focus would otherwise take Return for itself.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application; only push buttons inside this sheet matter, and
        // a null widget fails the cast.
        if (qobject_cast<QPushButton*>(now) && now->window() == this) {
            keepPrimaryTheOnlyDefault();
        }
    });
    // Signals tell only of changes, so the step the state already has is shown here.
    syncToStep();
    keepPrimaryTheOnlyDefault();
}

OnboardingSheetView::~OnboardingSheetView() = default;

QSize OnboardingSheetView::sizeWithin(const QRect& available) {
    // An empty rectangle says nothing about the screen, so the full size is kept. Otherwise the
    // width is cut to the screen and the height to the screen less the title bar allowance; a
    // sheet that already fits keeps kWidth by kHeight.
    if (available.isEmpty()) {
        return {kWidth, kHeight};
    }
    return {std::min(kWidth, available.width()), std::min(kHeight, available.height() - kTitleBarAllowance)};
}

void OnboardingSheetView::setVisible(bool visible) {
    if (visible) {
        // Sized for the screen of the window it belongs to before the dialog places itself there.
        const QWidget* owner = parentWidget() ? parentWidget()->window() : this;
        // Without a screen the size stays as it was.
        if (const QScreen* screen = owner->screen()) {
            setFixedSize(sizeWithin(screen->availableGeometry()));
        }
    }
    QDialog::setVisible(visible);
}

QList<OnboardingSheetView::Page> OnboardingSheetView::pages(Flow flow) {
    // The position in the list is the step number and the last entry is the page that finishes the
    // flow, so the order here decides the path through the sheet.
    if (flow == Flow::whatsNew) {
        return {Page::whatsNew, Page::connectTools};
    }
    return {Page::welcome, Page::chooseFolders, Page::connectTools};
}

QString OnboardingSheetView::flowPrefix(Flow flow) {
    // Starts the analytics paths, such as Onboarding/Newsletter or WhatsNew/Step/2, and is handed
    // to the tools page as its context.
    return flow == Flow::whatsNew ? QStringLiteral("WhatsNew") : QStringLiteral("Onboarding");
}

OnboardingSheetView::Page OnboardingSheetView::currentPage() const {
    const qint64 last = pages_.size() - 1;
    // The state's step can lie outside this flow's pages: with three pages a step of 5 gives the
    // page at 2 and a step of -1 the page at 0.
    return pages_.at(static_cast<int>(std::clamp<qint64>(state_->step(), 0, last)));
}

QWidget* OnboardingSheetView::makeHeader(const QString& title, const QString& subtitle, bool withIcon) {
    // Made without a parent; adding it to the calling page's layout gives it one.
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 24, 0, 16);
    column->setSpacing(10);
    if (withIcon) {
        // The program's own artwork: its window icon, else the panel icon's resting frame.
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) {
            icon = menuBarIconFrameImage(1);
        }
        if (!icon.isNull()) {
            auto* image = new QLabel(header);
            image->setFixedSize(64, 64);
            image->setPixmap(icon.pixmap(QSize(64, 64), devicePixelRatioF()));
            auto* shadow = new QGraphicsDropShadowEffect(image);
            // An alpha of 38 out of 255 is about 15 percent black.
            shadow->setColor(QColor(0, 0, 0, 38));
            shadow->setBlurRadius(8);
            shadow->setOffset(0, 2);
            image->setGraphicsEffect(shadow);
            column->addWidget(image, 0, Qt::AlignHCenter);
        }
    }
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("OnboardingTitle"));
    titleLabel->setFont(scaledFont(this, 1.45, true));
    titleLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    auto* subtitleLabel = new QLabel(subtitle, header);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setAlignment(Qt::AlignHCenter);
    subtitleLabel->setFixedWidth(360);
    // Wrapping, width and font come first, since the height measured next depends on them.
    subtitleLabel->setFont(scaledFont(this, 0.95));
    // As many lines as the text needs at that width.
    subtitleLabel->setMinimumHeight(subtitleLabel->heightForWidth(360));
    shadeText(subtitleLabel, QPalette::WindowText, 0.6);
    column->addWidget(subtitleLabel, 0, Qt::AlignHCenter);
    return header;
}

QWidget* OnboardingSheetView::makePage(Page page) {
    switch (page) {
        case Page::welcome:
            return makeWelcomePage();
        case Page::chooseFolders:
            return makeChooseFoldersPage();
        case Page::whatsNew:
            return makeWhatsNewPage();
        case Page::connectTools:
            return makeConnectToolsPage();
    }
    // Reached only by a value outside the cases; an empty page still fills its place, so the
    // stack's indices keep matching pages_.
    return new QWidget;
}

QPushButton* OnboardingSheetView::makeLink(const QString& text, const QIcon& trailingIcon) {
    auto* link = new QPushButton(text);
    link->setFlat(true);
    link->setFocusPolicy(Qt::NoFocus);
    link->setAutoDefault(false);
    link->setCursor(Qt::PointingHandCursor);
    // Set before the icon style below, which takes the icon size from the button's font metrics.
    link->setFont(scaledFont(this, 0.92));
    shadeText(link, QPalette::Link, 1.0);
    if (!trailingIcon.isNull()) {
        applyTrailingIconLabelStyle(link, trailingIcon, QPalette::Link);
    }
    // Keeps the button as small as its content, so the empty space beside it is not clickable.
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return link;
}

QWidget* OnboardingSheetView::makeWelcomePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OnboardingPage-welcome"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(
        platform::StringTable::text("Welcome to Quenbrook"),
        platform::StringTable::text("Your recent files and links, one click away in the menu bar."), true));
    auto* features = new QVBoxLayout;
    features->setContentsMargins(28, 0, 28, 0);
    features->setSpacing(14);
    features->addWidget(new WelcomeFeatureRow(
        onboardingSymbol(QStringLiteral("clock.arrow.circlepath")),
        platform::StringTable::text("Right where you left it"),
        platform::StringTable::text("New, downloaded, and changed files show up at the top, so "
                                    "you don’t have to dig through folders."),
        page));
    features->addWidget(new WelcomeFeatureRow(
        showLinksIcon(), platform::StringTable::text("Web links next to your files"),
        platform::StringTable::text(
            "Save a page from your browser with one click and find it next to your files."),
        page));
    features->addWidget(new WelcomeFeatureRow(
        onboardingSymbol(QStringLiteral("star")), platform::StringTable::text("Favorites"),
        platform::StringTable::text("Keep the files, folders, apps, and links you use most in the "
                                    "sidebar. Drop files on a favorite folder to move them there."),
        page));
    features->addSpacing(4);
    features->addWidget(new MenuBarLegend(page));
    QPushButton* newsletter = makeLink(platform::StringTable::text("Get tips and news by email"),
                                       onboardingSymbol(QStringLiteral("arrow.up.forward")));
    newsletter->setObjectName(QStringLiteral("NewsletterLink"));
    connect(newsletter, &QPushButton::clicked, this, [this] {
        // The prefix gives Onboarding/Newsletter here and WhatsNew/Newsletter from the other page
        // that has this link.
        recordPageView(flowPrefix(flow_) + QStringLiteral("/Newsletter"));
        openURL(OnboardingLinks::newsletterURL(QStringLiteral("onboarding")));
    });
    // The trailing icon style sets this button right to left, which would turn a plain left
    // alignment into a right one; AlignAbsolute keeps it on the left.
    features->addWidget(newsletter, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    column->addLayout(features);
    column->addStretch(1);
    return page;
}

QWidget* OnboardingSheetView::makeWhatsNewPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OnboardingPage-whatsNew"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(
        platform::StringTable::text("Welcome to Quenbrook 4"),
        platform::StringTable::text("A free update for Quenbrook owners. Your recent files, favorites, and "
                                    "filters came along with you."),
        true));
    auto* features = new QVBoxLayout;
    features->setContentsMargins(28, 0, 28, 0);
    features->setSpacing(14);
    features->addWidget(
        new WelcomeFeatureRow(showLinksIcon(), platform::StringTable::text("Web links next to your files"),
                              platform::StringTable::text(
                                  "Save a page from Safari, Chrome, or Firefox with one click. The extension "
                                  "can also add Google Docs, "
                                  "Microsoft 365, and Confluence documents automatically as you open them."),
                              page));
    features->addWidget(new WelcomeFeatureRow(
        onboardingSymbol(QStringLiteral("macwindow")), platform::StringTable::text("A new window"),
        platform::StringTable::text("Rebuilt from the ground up with the Liquid Glass look."), page));
    features->addWidget(new WelcomeFeatureRow(
        onboardingSymbol(QStringLiteral("line.3.horizontal.decrease.circle")),
        platform::StringTable::text("Your own filter icons"),
        platform::StringTable::text("Pick an SF Symbol or an emoji for each filter, or use your own image."),
        page));
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    QPushButton* manual = makeLink(platform::StringTable::text("What’s New in the Manual"), QIcon());
    manual->setObjectName(QStringLiteral("ManualLink"));
    connect(manual, &QPushButton::clicked, this, [this] {
        recordPageView(QStringLiteral("WhatsNew/Manual"));
        openURL(ManualLinks::manualRootURL());
    });
    QPushButton* newsletter = makeLink(platform::StringTable::text("Get tips and news by email"),
                                       onboardingSymbol(QStringLiteral("arrow.up.forward")));
    newsletter->setObjectName(QStringLiteral("NewsletterLink"));
    connect(newsletter, &QPushButton::clicked, this, [this] {
        recordPageView(flowPrefix(flow_) + QStringLiteral("/Newsletter"));
        openURL(OnboardingLinks::newsletterURL(QStringLiteral("whats-new")));
    });
    links->addWidget(manual);
    links->addWidget(newsletter);
    links->addStretch(1);
    features->addLayout(links);
    column->addLayout(features);
    column->addStretch(1);
    return page;
}

QWidget* OnboardingSheetView::makeChooseFoldersPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OnboardingPage-chooseFolders"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(
        platform::StringTable::text("Choose folders to watch"),
        platform::StringTable::text("Quenbrook shows recent files from the folders you choose. You can "
                                    "change them any time in Settings."),
        true));
    column->addWidget(divider(page));

    auto* watched = new QWidget(page);
    // This layout and chosenSection_ are kept as members so that the refresh methods can append a
    // new list at their end without rebuilding the page.
    watchedSection_ = new QVBoxLayout(watched);
    watchedSection_->setContentsMargins(24, 14, 24, 14);
    watchedSection_->setSpacing(8);
    auto* caption = new QLabel(platform::StringTable::text("Already watching:").toUpper(), watched);
    caption->setFont(scaledFont(this, 0.85, true));
    shadeText(caption, QPalette::WindowText, 0.6);
    watchedSection_->addWidget(caption);
    column->addWidget(watched);
    column->addWidget(divider(page));

    auto* chosen = new QWidget(page);
    chosenSection_ = new QVBoxLayout(chosen);
    chosenSection_->setContentsMargins(24, 14, 24, 14);
    chosenSection_->setSpacing(10);
    auto* advice =
        new QLabel(platform::StringTable::text(
                       "We recommend adding Documents, Desktop, Downloads, and any cloud storage folders "
                       "you use for the best experience."),
                   chosen);
    advice->setWordWrap(true);
    advice->setFont(scaledFont(this, 0.92));
    shadeText(advice, QPalette::WindowText, 0.6);
    chosenSection_->addWidget(advice);
    chooseFolders_ = new QPushButton(platform::StringTable::text("Choose Folders..."), chosen);
    chooseFolders_->setObjectName(QStringLiteral("ChooseFolders"));
    chooseFolders_->setAutoDefault(false);
    chosenSection_->addWidget(chooseFolders_, 0, Qt::AlignLeft);
    connect(chooseFolders_, &QPushButton::clicked, this, &OnboardingSheetView::chooseFolders);
    column->addWidget(chosen);
    column->addStretch(1);
    // Both sections must exist by now, because each refresh returns at once when its section is
    // null. The page would then come up without its lists.
    refreshWatchedFolders();
    refreshChosenFolders();
    return page;
}

QWidget* OnboardingSheetView::makeConnectToolsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("OnboardingPage-connectTools"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        makeHeader(platform::StringTable::text("Connect your tools"),
                   platform::StringTable::text(
                       "Save web links from your browser and work with apps you already use. You can "
                       "set these up later from the Integrations menu."),
                   false));
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("ConnectToolsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(24, 0, 24, 12);
    const QString context = flowPrefix(flow_);
    // env_ can supply another widget for this page; either way it is handed the holder as parent
    // and the flow prefix as analytics context.
    QWidget* tools = env_.makeConnectTools ? env_.makeConnectTools(context, holder)
                                           : new ConnectToolsView(context, holder);
    padding->addWidget(tools);
    padding->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    return page;
}

// Puts the rows into a column and takes them over through its layout. Up to kWholeListLimit rows
// come back as the bare column; one more wraps it in a scroll area of limited height, so a long
// list cannot push the rest of the page away. scrollName is used only in that second case.
QWidget* OnboardingSheetView::folderList(const QList<QWidget*>& rows, const QString& scrollName) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (QWidget* row : rows) {
        column->addWidget(row);
    }
    if (rows.size() <= kWholeListLimit) {
        return list;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(scrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown at all times, since the area exists only when the list is longer than the limit.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(list);
    scroll->setMaximumHeight(kScrollListMaximumHeight);
    return scroll;
}

void OnboardingSheetView::refreshWatchedFolders() {
    // The what's-new flow has no folder page, so the section was never made.
    if (!watchedSection_) {
        return;
    }
    // Destroying the old list also takes it out of the section's layout, so the new one does not
    // pile up beneath it; on the first call there is no list yet and the delete does nothing.
    delete watchedList_;
    QList<QWidget*> rows;
    for (const QString& path : watchedFolderPaths()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(
            iconLabel(onboardingSymbol(QStringLiteral("folder.fill")), 16, QPalette::WindowText, 0.6, row));
        auto* text = new QLabel(path, row);
        text->setObjectName(QStringLiteral("WatchedFolderPath"));
        text->setFont(scaledFont(this, 0.92));
        line->addWidget(text, 1);
        rows.append(row);
    }
    watchedList_ = folderList(rows, QStringLiteral("WatchedFoldersScroll"));
    watchedSection_->addWidget(watchedList_);
}

// Runs on every change of the chosen folders and makes the list again from the state, so the index
// held by each remove button matches the list it was built from.
void OnboardingSheetView::refreshChosenFolders() {
    if (!chosenSection_) {
        return;
    }
    delete chosenList_;
    const QList<QUrl>& chosen = state_->userAddedFolders();
    if (chosen.isEmpty()) {
        auto* none = new QLabel(platform::StringTable::text("No additional folders selected"));
        none->setObjectName(QStringLiteral("NoChosenFolders"));
        none->setAlignment(Qt::AlignHCenter);
        none->setContentsMargins(0, 8, 0, 8);
        none->setFont(scaledFont(this, 0.92));
        shadeText(none, QPalette::WindowText, 0.5);  // faint, yet 3:1 against the background
        chosenList_ = none;
    } else {
        QList<QWidget*> rows;
        for (int index = 0; index < chosen.size(); ++index) {
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            line->addWidget(iconLabel(onboardingSymbol(QStringLiteral("folder.badge.plus")), 16,
                                      QPalette::Highlight, 1.0, row));
            auto* text = new QLabel(
                stringByAbbreviatingWithTildeInPathWithRealHome(chosen.at(index).toLocalFile()), row);
            text->setObjectName(QStringLiteral("ChosenFolderPath"));
            text->setFont(scaledFont(this, 0.92));
            line->addWidget(text, 1);
            auto* remove = new QPushButton(row);
            remove->setObjectName(QStringLiteral("RemoveChosenFolder"));
            remove->setFlat(true);
            remove->setAutoDefault(false);
            remove->setToolTip(platform::StringTable::text("Remove folder"));
            remove->setAccessibleName(platform::StringTable::text("Remove folder"));
            remove->setIcon(paletteTintedIcon(onboardingSymbol(QStringLiteral("xmark.circle.fill")), remove,
                                              QPalette::PlaceholderText, QPalette::PlaceholderText));
            remove->setIconSize(QSize(14, 14));
            connect(remove, &QPushButton::clicked, this, [this, index] {
                // The list is rebuilt by the change; leave this button's handler first.
                QTimer::singleShot(0, this, [this, index] {
                    // Checked again because this runs later: with index 2 and only two folders
                    // left by then, nothing is removed.
                    if (index < state_->userAddedFolders().size()) {
                        state_->removeUserAddedFolder(index);
                    }
                });
            });
            line->addWidget(remove);
            rows.append(row);
        }
        chosenList_ = folderList(rows, QStringLiteral("ChosenFoldersScroll"));
    }
    chosenSection_->addWidget(chosenList_);
    // The list may have brought new push buttons into the sheet, so the default is settled again.
    keepPrimaryTheOnlyDefault();
}

void OnboardingSheetView::followState() {
    // Does in one call what the two state signals do apart.
    refreshChosenFolders();
    syncToStep();
}

void OnboardingSheetView::syncToStep() {
    const int last = static_cast<int>(pages_.size()) - 1;
    // A step beyond the pages is shown as the nearest page, so stack, dots and button title always
    // get a valid index.
    const int index = static_cast<int>(std::clamp<qint64>(state_->step(), 0, last));
    stack_->setCurrentIndex(index);
    dots_->setPages(static_cast<int>(pages_.size()), index);
    // Uses the state's own step, as backAction does, not the clamped index.
    back_->setVisible(state_->step() >= 1);
    if (index < last) {
        primary_->setText(platform::StringTable::text("Continue"));
    } else {
        // On the last page the title tells what the press does: the first-run flow stores the
        // folders, the other one just closes.
        primary_->setText(flow_ == Flow::newUser ? platform::StringTable::text("Start Watching")
                                                 : platform::StringTable::text("Done"));
    }
    // The same page can be synced more than once; only a real change of page reloads the list and
    // moves the focus, so a repeat does not pull the focus away from where the user is.
    if (index != shownPage_) {
        shownPage_ = index;
        if (pages_.at(index) == Page::chooseFolders) {
            // The list reads the store each time the page comes up.
            refreshWatchedFolders();
            QTimer::singleShot(kChooseFoldersFocusDelayMs, this, [this] {
                // The user may have moved on during the delay, so the page is checked again. With
                // the sheet as context, the timer does not fire after the sheet is destroyed.
                if (currentPage() == Page::chooseFolders && chooseFolders_) {
                    chooseFolders_->setFocus(Qt::OtherFocusReason);
                }
            });
        }
    }
}

// Push buttons in a dialog are auto-default from the start, and one with the focus then becomes
// the default and takes Return. Clearing the flag on the others leaves Return with primary_. It
// has to run again whenever buttons are added, as findChildren sees only those present now.
void OnboardingSheetView::keepPrimaryTheOnlyDefault() {
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button != primary_) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    }
    // During construction the folder page calls this before the primary button is made.
    if (primary_) {
        primary_->setDefault(true);
    }
}

void OnboardingSheetView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    keepPrimaryTheOnlyDefault();
    // Sent with each show event. A negative launch count is raised to 0 first, since casting -1 to
    // unsigned would report 18446744073709551615.
    IntegrationsAnalytics::trackEvent(
        flow_ == Flow::newUser ? QStringLiteral("Onboarding Shown") : QStringLiteral("Whats New Shown"),
        QString(),
        QVariantMap{{QStringLiteral("Launch"), QVariant::fromValue<qulonglong>(static_cast<qulonglong>(
                                                   std::max<qint64>(0, ZMKitUtils::launches())))}});
}

void OnboardingSheetView::primaryAction() {
    // Stops a second save from starting while one is running, including the one
    // finishWithTheDefaults starts, which leaves the button enabled.
    if (saving_) {
        return;
    }
    const qint64 last = pages_.size() - 1;
    const qint64 step = state_->step();
    // step is a copy taken before setStep changes the state. Leaving step 0 sets step 1 and
    // records Onboarding/Step/2, as the path names the new page counted from one.
    if (step < last) {
        state_->setStep(step + 1);
        recordPageView(flowPrefix(flow_) + QStringLiteral("/Step/") + QString::number(step + 2));
        return;
    }
    // This flow has no folders to store, so it closes without state_->complete and leaves the
    // onboarding flag alone.
    if (flow_ == Flow::whatsNew) {
        IntegrationsAnalytics::trackEvent(QStringLiteral("Whats New Completed"), QString());
        dismiss();
        return;
    }
    // Recorded at the first press only: a press after a failed save is the same completion.
    if (!completionRecorded_) {
        completionRecorded_ = true;
        IntegrationsAnalytics::trackEvent(
            QStringLiteral("Onboarding Completed"), QString(),
            QVariantMap{{QStringLiteral("Folders"), static_cast<int>(state_->userAddedFolders().size())},
                        {QStringLiteral("Default folders"), static_cast<int>(watchedFolderPaths().size())}});
    }
    // The sheet goes away only once the chosen folders are stored; a failed save keeps it up with
    // its folders so the user can try again.
    saving_ = true;
    // Together with saving_, which closeEvent checks too, this holds the sheet open until one of
    // the two callbacks runs and resets both.
    primary_->setEnabled(false);
    // If the sheet is destroyed before a callback comes, the QPointer is null and the callback
    // returns without touching it.
    QPointer<OnboardingSheetView> guard(this);
    state_->complete(
        [guard] {
            if (!guard) {
                return;
            }
            guard->saving_ = false;
            guard->primary_->setEnabled(true);
            // Set only after the folders are stored, so a failed save does not count as finished
            // onboarding.
            guard->state_->tips().setOnboardingCompleted(true);
            guard->dismiss();
        },
        [guard](const platform::Error& error) {
            if (!guard) {
                return;
            }
            guard->saving_ = false;
            guard->primary_->setEnabled(true);
            if (guard->env_.showError) {
                guard->env_.showError(error);
            } else {
                MessageBoxPresenter().showError(error);
            }
        });
}

void OnboardingSheetView::backAction() {
    // At step 0 nothing happens, so the step never goes below zero from here.
    if (state_->step() > 0) {
        state_->setStep(state_->step() - 1);
    }
}

void OnboardingSheetView::chooseFolders() {
    FolderChooser::Options options;
    options.title = platform::StringTable::text("Select folders for Quenbrook to watch");
    options.directory = realHomeDirectory();
    options.allowsMultipleSelection = true;
    options.prompt = platform::StringTable::text("Add");
    // The stored folders are read once here, not for every folder the chooser lists.
    auto delegate = std::make_shared<OpenPanelDelegate>(state_.data(), watchedFolderPaths());
    // The lambda shares ownership of the delegate, which therefore lives as long as a copy of the
    // options is kept.
    options.shouldEnable = [delegate](const QString& path) { return delegate->shouldEnablePath(path); };
    FolderChooser& chooser = env_.chooser ? *env_.chooser : FolderChooser::shared();
    QPointer<OnboardingSheetView> guard(this);
    // A window of its own: the sheet stays usable and the chooser is not tied to it.
    chooser.chooseFolders(nullptr, options, [guard, delegate](const QStringList& paths) {
        // The chooser is not tied to the sheet, so it can answer after the sheet is gone; the
        // answer is dropped then.
        if (guard) {
            guard->handleChosenFolders(paths);
        }
    });
}

void OnboardingSheetView::handleChosenFolders(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;  // cancelled
    }
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    // The state decides which folders are accepted and its change signal refreshes the list, so
    // only the count and the messages are handled here. The two checks that follow are
    // independent, as one selection can hold both accepted and rejected folders.
    const OnboardingSheetState::FolderSelectionResult result = state_->handleFolderSelection(urls);
    if (result.added > 0) {
        IntegrationsAnalytics::trackEvent(QStringLiteral("Onboarding Folders Added"), QString(),
                                          QVariantMap{{QStringLiteral("count"), result.added}});
    }
    if (!result.rejected.isEmpty()) {
        // Only the first message is shown, so several rejected folders bring up one alert.
        setAlertMessage(result.rejected.first());
    }
}

void OnboardingSheetView::setAlertMessage(const QString& message) {
    // Holds the text for as long as the alert is up; closed clears it, and does nothing if the
    // sheet went first.
    alertMessage_ = message;
    QPointer<OnboardingSheetView> guard(this);
    const auto closed = [guard] {
        if (guard) {
            guard->alertMessage_.reset();
        }
    };
    const QString title = platform::StringTable::text("Folder Not Allowed");
    if (env_.showAlert) {
        env_.showAlert(title, message, closed);
        return;
    }
    // On the heap because open() returns at once; WA_DeleteOnClose frees the box when the user
    // closes it. The title goes in as both caption and main text, with the message as the
    // informative text under it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, this);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, closed);
    box->open();
}

void OnboardingSheetView::dismiss() {
    // accept() is the way to close from code, since reject() is overridden to do nothing.
    accept();
}

void OnboardingSheetView::reject() {
    // Escape: onboarding is not done, the sheet stays.
}

void OnboardingSheetView::closeEvent(QCloseEvent* event) {
    // The window manager's close: the sheet's way out without its last page.
    event->ignore();
    if (!saving_) {
        finishWithTheDefaults();
    }
}

void OnboardingSheetView::finishWithTheDefaults() {
    // Nothing to store here, so closing from the title bar ends this flow at once, without the
    // completed event that primaryAction sends.
    if (flow_ == Flow::whatsNew) {
        dismiss();
        return;
    }
    // The chosen folders stay in the scratch context, which is dropped unsaved; onboarding ends with
    // the default folders, as a start without a display ends it.
    state_->setMoc(nullptr);
    // Blocks the primary button and a second close request while the save runs.
    saving_ = true;
    QPointer<OnboardingSheetView> guard(this);
    state_->complete(
        [guard] {
            if (!guard) {
                return;
            }
            guard->saving_ = false;
            guard->state_->tips().setOnboardingCompleted(true);
            guard->dismiss();
        },
        {});
}

void OnboardingSheetView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A window manager that offers minimise anyway takes the window under the sheet with it, and only
    // that window comes back on the hot key: the sheet is restored at once instead.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Runs after the state change has been handled in full, and looks again because the window
        // may be back by then.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) {
                showNormal();
            }
        });
    }
}

void OnboardingSheetView::recordPageView(const QString& path) const {
    // A page view has a path and no event name; the events sent elsewhere in the sheet have a name
    // instead.
    IntegrationsAnalytics::trackEvent(std::nullopt, path);
}

QStringList OnboardingSheetView::watchedFolderPaths() const {
    // Read afresh on each call, first from the hook, then from the given data model, and from the
    // shared one when neither is set.
    if (env_.readWatchedFolderPaths) {
        return env_.readWatchedFolderPaths();
    }
    return OnboardingSheetState::watchedFolderPaths(env_.dataModel ? env_.dataModel
                                                                   : ZMDataModel::sharedDataModel());
}

void OnboardingSheetView::openURL(const QUrl& url) const {
    if (env_.openURL) {
        env_.openURL(url);
        return;
    }
    platform::Workspace::openURLAsync(url);
}

}  // namespace quenbrook
