/*
 * Binds the local API's set of functions to the URL scheme's handlers, then checks that both clean
 * text and icon strings alike and that the bound submission refuses a script address, the
 * program's own scheme and plain text.
 */
#include "capture/LocalAPIURLPipeline.h"
#include "capture/URLCommand.h"
#include "capture/URLPipelineBinding.h"

#include <gtest/gtest.h>

using namespace quenbrook;

// The local API reaches the scheme's own cleaners and validation, not copies of them.
TEST(URLPipelineBinding, TheLocalAPIUsesTheSchemesPipeline) {
    bindLocalAPIToURLCommand();
    const LocalAPIURLPipeline pipeline = LocalAPIURLPipeline::shared();
    // An unset function would fail when called below, so the test stops here.
    ASSERT_TRUE(pipeline.allowsRequest && pipeline.submitURLAdd && pipeline.sanitizedText);

    for (const QString& text :
         {QStringLiteral("  Title\u0001 "), QString(2000, QLatin1Char('x')), QString()}) {
        EXPECT_EQ(pipeline.sanitizedText(text), URLCommand::sanitizedText(text));
        EXPECT_EQ(pipeline.sanitizedFaviconString(text), URLCommand::sanitizedFaviconString(text));
    }
    EXPECT_TRUE(pipeline.allowsRequest());

    for (const char* refused : {"javascript:alert(1)", "quenbrook-empty-list:", "not a url"}) {
        LocalAPIURLPipeline::Parameters parameters;
        parameters.diagnosticID = QStringLiteral("t");
        parameters.urlString = QString::fromLatin1(refused);
        EXPECT_EQ(pipeline.submitURLAdd(parameters), LocalAPIURLPipeline::Result::invalidURL) << refused;
    }
}
