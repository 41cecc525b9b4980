/*
 * Passes data URLs to DataURL::decode and checks the status and, for those that decode, the exact
 * bytes, over a table of base64, percent-encoded and malformed input.
 */
#include "platform/net/DataURL.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

using quenbrook::platform::DataURL;

namespace {

struct DataCase {
    const char* url;
    DataURL::Status status;
    // Compared only when the expected status is Decoded, so the failing cases leave it empty.
    QByteArray bytes;
};

class DataURLTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataURLTest, Decodes) {
    const DataURL::Result result = DataURL::decode(QUrl(QString::fromLatin1(GetParam().url)));
    EXPECT_EQ(result.status, GetParam().status) << GetParam().url;
    if (GetParam().status == DataURL::Status::Decoded) {
        EXPECT_EQ(result.bytes, GetParam().bytes) << GetParam().url;
    }
}

// %C3%A9 is valid UTF-8 and comes back as those two bytes, while a lone %FF is not and gives
// InvalidEncoding. Test names are built from the URLs.
INSTANTIATE_TEST_SUITE_P(
    Urls, DataURLTest,
    ::testing::Values(DataCase{"data:;base64,aGVsbG8=", DataURL::Status::Decoded, "hello"},
                      // the header only has to contain the word, in any case
                      DataCase{"data:image/png;BASE64;x=y,aGVs bG8=", DataURL::Status::Decoded, "hello"},
                      // characters outside the alphabet are skipped
                      DataCase{"data:;base64,aG!!VsbG8=", DataURL::Status::Decoded, "hello"},
                      DataCase{"data:text/plain,caf%C3%A9", DataURL::Status::Decoded, "caf\xC3\xA9"},
                      DataCase{"data:text/plain,%FF", DataURL::Status::InvalidEncoding, ""},
                      DataCase{"data:text/plain;base64", DataURL::Status::MissingSeparator, ""}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return quenbrook::test::caseName(info.param.url); });

}  // namespace
