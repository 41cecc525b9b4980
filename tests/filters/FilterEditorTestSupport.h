#pragma once

#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "filters/ui/FilterEditorAlerts.h"
#include "filters/ui/FilterIconPickerHost.h"
#include "filters/ui/FilterNameSheet.h"
#include "filters/ui/RuleListModel.h"
#include "filters/ui/RulePathMenu.h"
#include "filters/ui/RuleTableView.h"
#include "filters/ui/StepSwitcher.h"
#include "kit/ui/FolderChooser.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/FilterIconAssetStore.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook::test {

// Records the alerts instead of showing them.
class RecordingAlerts : public FilterEditorAlerts {
  public:
    void showAlert(QWidget*, const QString& text) override { texts.append(text); }
    QStringList texts;
};

// Answers every chooser request with the scripted paths at once, or holds the request open while
// `holdAnswers`; records the options it got.
class ScriptedChooser : public FolderChooser {
  public:
    void chooseFolders(QWidget*, const Options& options, Completion completion) override {
        asked.push_back(options);
        if (holdAnswers)
            held = std::move(completion);
        else if (completion)
            completion(answer);
    }
    // The held request is answered with `paths`.
    void answerHeld(const QStringList& paths) {
        if (Completion completion = std::exchange(held, {}))
            completion(paths);
    }
    std::vector<Options> asked;
    QStringList answer;
    bool holdAnswers = false;
    Completion held;
};

// Counts the emoji uses the editor records.
class CountingPickerHost : public EntryFieldIconPickerHost {
  public:
    explicit CountingPickerHost(FilterIconPickerHostDelegate* delegate, int* uses)
        : EntryFieldIconPickerHost(delegate), uses_(uses) {}
    void commitPendingEmojiUsage() override { ++*uses_; }

  private:
    int* uses_;
};

// Collects posts of one notification name.
class PostRecorder {
  public:
    explicit PostRecorder(const QString& name) {
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [this](const platform::Notification& n) { posts.push_back(n); });
    }
    std::vector<platform::Notification> posts;

  private:
    platform::ObserverToken token_;
};

// The rule editor's pieces, as a test reaches them in its window.
inline StepSwitcher* stepSwitcher(const QWidget* window) {
    return window->findChild<StepSwitcher*>();
}
inline RuleTableView* ruleTable(const QWidget* window) {
    return window->findChild<RuleTableView*>();
}
inline RuleListModel* ruleList(const QWidget* window) {
    return ruleTable(window)->rules();
}
// The rows shown, as text (values, file type titles or application names).
inline QStringList rowTexts(const QWidget* window) {
    const RuleListModel* rows = ruleList(window);
    QStringList texts;
    for (int row = 0; row < rows->rowCount(); ++row)
        texts.append(rows->index(row, 0).data(Qt::DisplayRole).toString());
    return texts;
}
// The path menu while it is open.
inline QMenu* pathMenu(const QWidget* window) {
    return window->findChild<RulePathMenu*>()->menu();
}
// The sheet naming a new filter while it is open.
inline FilterNameSheet* nameSheet(const QWidget* window) {
    for (FilterNameSheet* sheet : window->findChildren<FilterNameSheet*>()) {
        if (sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

// A temporary home, an in-memory store with the default file kinds, scripted chooser and alerts.
class FilterEditorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        model = makeInMemoryDataModel(home.filePath(QStringLiteral(".local/share/Quenbrook")));
        ASSERT_NE(model->uiContext(), nullptr);
        ui = model->uiContext().get();
        model->insertDefaultDataTypesInMOC(ui);
        FolderChooser::setShared(&chooser);
        FilterEditorAlerts::setShared(&alerts);
        FilterIconAssetStore::setAssetDirectoryOverrideURL(
            QUrl::fromLocalFile(home.filePath(QStringLiteral("icons"))));
    }
    void TearDown() override {
        FolderChooser::setShared(nullptr);
        FilterEditorAlerts::setShared(nullptr);
        FilterIconPickerHost::setFactory({});
        FilterIconAssetStore::clearAssetDirectoryOverride();
        if (model) {  // a skipped test made none
            model->setSaveInterceptorForTesting({});
            drainDataModel(*model);
        }
    }

    Filter* savedFilter(const QString& title) {
        Filter* filter = model->insertFilterWithTitle(title, QStringLiteral("c-flag"), ui);
        saveUI();
        return filter;
    }
    void saveUI() {
        bool done = false;
        model->saveContextToPersistentStore(model->uiContext(), [&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
    }
    int filterCountInUI() { return model->numberOfFiltersInMoc(ui); }
    QString makeFolder(const QString& relative) {
        const QString path = home.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QString makeFile(const QString& relative) {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }
    QString makeImage(const QString& relative) {
        const QString path = home.filePath(relative);
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    platform::ManagedObjectContext* ui = nullptr;
    ScriptedChooser chooser;
    RecordingAlerts alerts;
};

}  // namespace quenbrook::test
