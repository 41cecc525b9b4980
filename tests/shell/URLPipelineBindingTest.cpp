#include "shell/URLPipelineBinding.h"

#include "capture/LocalAPIURLPipeline.h"
#include "capture/URLAddEnvironment.h"
#include "capture/URLAddRequest.h"
#include "integrations/BrowserExtensionSuggestionManager.h"

#include "TempHome.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;

// The local API reaches the scheme's own cleaners and validation, not copies of them.
TEST(URLPipelineBinding, TheLocalAPIUsesTheSchemesPipeline) {
    bindLocalAPIToURLAddPipeline();
    const LocalAPIURLPipeline pipeline = LocalAPIURLPipeline::shared();
    ASSERT_TRUE(pipeline.allowsRequest && pipeline.submitURLAdd && pipeline.sanitizedText);

    for (const QString& text :
         {QStringLiteral("  Title\u0001 "), QString(2000, QLatin1Char('x')), QString()}) {
        EXPECT_EQ(pipeline.sanitizedText(text), URLAddRequest::sanitizedText(text));
        EXPECT_EQ(pipeline.sanitizedFaviconString(text), URLAddRequest::sanitizedFaviconString(text));
    }
    EXPECT_TRUE(pipeline.allowsRequest());

    for (const char* refused : {"javascript:alert(1)", "quenbrook-empty-list:", "not a url"}) {
        LocalAPIURLPipeline::Parameters parameters;
        parameters.diagnosticID = QStringLiteral("t");
        parameters.urlString = QString::fromLatin1(refused);
        EXPECT_EQ(pipeline.submitURLAdd(parameters), LocalAPIURLPipeline::Result::invalidURL) << refused;
    }
}

// A page the Safari extension sent marks that extension connected in the shared suggestions.
TEST(URLPipelineBinding, PagesFromSafariMarkItsExtensionConnected) {
    test::TempHome home;
    bindURLAddEnvironmentToExtensionSuggestions();
    const URLAddEnvironment environment = URLAddEnvironment::shared();
    ASSERT_TRUE(environment.noteExtensionUsed);
    environment.noteExtensionUsed(QStringLiteral("Safari"));
    // The shared manager reads its sets once per process, so ask it rather than the settings file.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return BrowserExtensionSuggestionManager::shared().connectedBrowsers().contains("Safari"); },
        5000));
    URLAddEnvironment::install({});
}
