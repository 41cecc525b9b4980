/*
 * Drives the token and pairing manager through its public calls, with the approval prompt, both
 * clocks and, where needed, the random source under the test's control. A pairing goes through
 * createPairing, requestApproval and an answer on presenter_, or straight to applyDecision, and
 * its outcome is then read with pairingStatus. An approved pairing yields a token for validate.
 * Decisions may land after the call returns, so tests poll with waitUntil or call waitUntilIdle
 * first. Token expiry follows the wall clock, while request limits and the memory of decided
 * pairings follow the monotonic one.
 */
#include "LocalAPITestSupport.h"
#include "TempHome.h"

#include "capture/LocalAPIAuthManager.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

using Decision = LocalAPIPairingApprovalDecision;

class AuthManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath("settings"));
        presenter_ = std::make_shared<ScriptedApprovalPresenter>();
        wallClock_ = std::make_shared<QDateTime>(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
    }

    // Builds a manager on the fixture's settings, clocks and presenter. Without an argument
    // randomBytes stays an empty function, and the manager still issues tokens, as
    // TokenFormAndHash shows.
    std::unique_ptr<LocalAPIAuthManager> makeManager(
        std::function<std::optional<QByteArray>(int)> random = {}) {
        LocalAPIAuthManager::Dependencies d;
        // A bare pointer: the manager must be gone before defaults_ is replaced, as in the restart
        // test.
        d.defaults = defaults_.get();
        // The lambda shares the clock object, so a later change of *wallClock_ reaches a manager
        // already built.
        auto wall = wallClock_;
        d.now = [wall] { return *wall; };
        d.monotonicMilliseconds = monotonic_.function();
        d.randomBytes = std::move(random);
        d.approvalPresenter = presenter_;
        d.onOriginApproved = [this](const QString& origin) {
            std::lock_guard lock(mutex_);
            approvedOrigins_.append(origin);
        };
        d.onBrowserExtensionUsed = [this](const QString& name) {
            std::lock_guard lock(mutex_);
            extensionUses_.append(name);
        };
        return std::make_unique<LocalAPIAuthManager>(std::move(d));
    }

    // The ID comes from the client name alone, so two pairings in one test need different names
    // unless they are meant to collide or join.
    static PendingPairing pairing(const QString& clientName, const QString& clientType = "browser-extension",
                                  std::optional<QString> origin = std::nullopt) {
        PendingPairing p;
        p.pairingID = "pr_" + clientName;
        p.identity.sourceApp = "chrome";
        p.identity.clientName = clientName;
        p.identity.clientType = clientType;
        p.identity.requestOrigin = origin;
        p.identity.requestedScopes = {"add_url"};
        p.origin = origin;
        return p;
    }

    // Creates, asks and answers one pairing; returns its status afterwards.
    PairingStatusResult pairAndAnswer(LocalAPIAuthManager& manager, const PendingPairing& p,
                                      Decision decision) {
        EXPECT_FALSE(manager.createPairing(*wallClock_, p).error);
        manager.requestApproval(p);
        EXPECT_TRUE(presenter_->answer(decision));
        // Polls until the pairing has left Pending. If it hasn't by the time waitUntil gives up,
        // Pending is returned and the caller's check on the result fails.
        waitUntil([&] {
            return !std::holds_alternative<PendingPairing::Pending>(manager.pairingStatus(p.pairingID));
        });
        return manager.pairingStatus(p.pairingID);
    }

    // Gives an empty string for a pairing that wasn't approved.
    QString approvedToken(LocalAPIAuthManager& manager, const PendingPairing& p, Decision decision) {
        const PairingStatusResult status = pairAndAnswer(manager, p, decision);
        const auto* approved = std::get_if<PendingPairing::Approved>(&status);
        return approved ? approved->token : QString();
    }

    TempHome home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<ScriptedApprovalPresenter> presenter_;
    std::shared_ptr<QDateTime> wallClock_;
    ManualMonotonicClock monotonic_;
    std::mutex mutex_;
    QStringList approvedOrigins_;
    QStringList extensionUses_;
};

TEST_F(AuthManagerTest, TokenFormAndHash) {
    auto manager = makeManager();
    // Four characters of prefix and 43 of unpadded URL-safe base64 make 47; 43 such characters are
    // what 32 bytes take.
    const QRegularExpression form(QStringLiteral("^qbk_[A-Za-z0-9_-]{43}$"));
    std::set<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const std::optional<QString> token = manager->generateToken();
        ASSERT_TRUE(token);
        EXPECT_EQ(token->size(), 47);
        EXPECT_TRUE(form.match(*token).hasMatch()) << token->toStdString();
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 50u);
    // Stored records hold only this hash, so a different hash function or digit case would lock
    // out tokens issued earlier.
    EXPECT_EQ(LocalAPIAuthManager::hashToken("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(AuthManagerTest, WithoutSecureRandomBytesNoTokenIsIssuedAndThePairingIsDenied) {
    LogCapture log;
    auto manager = makeManager([](int) { return std::nullopt; });
    EXPECT_FALSE(manager->generateToken());
    // Even an Always Allow answer ends in Denied, as there is no token to hand out, and no record
    // is written.
    const PairingStatusResult status = pairAndAnswer(*manager, pairing("a"), Decision::allowAlways);
    ASSERT_TRUE(std::holds_alternative<PendingPairing::Denied>(status));
    EXPECT_FALSE(defaults_->hasStoredValue(kLocalAPITokenRecordsKey.key()));
    EXPECT_TRUE(log.contains("tokenGenerationFailed"));
}

TEST_F(AuthManagerTest, FieldCleaning) {
    using M = LocalAPIAuthManager;
    EXPECT_EQ(M::sanitizedField(std::nullopt), std::nullopt);
    EXPECT_EQ(M::sanitizedField(QString("   ")), std::nullopt);
    // The ends are trimmed and CR and LF become one space each, hence the two spaces; the NUL
    // below is removed instead.
    EXPECT_EQ(M::sanitizedField(QString(" a\r\nb ")), QString("a  b"));
    EXPECT_EQ(M::sanitizedField(QString("a") + QChar(u'\0') + "b"), QString("ab"));
    EXPECT_EQ(M::sanitizedField(QString(300, 'x'))->size(), 200);
    // Two hundred user-perceived characters, not code units.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // One flag is four UTF-16 code units, so the result is 800 units long; a cut at 200 units
    // would leave only 50 flags.
    EXPECT_EQ(*M::sanitizedField(flag.repeated(250)), flag.repeated(200));

    const auto missing = M::requiredField(QString("  "), "clientName");
    ASSERT_TRUE(std::holds_alternative<LocalAPIAuthError>(missing));
    EXPECT_EQ(std::get<LocalAPIAuthError>(missing).message, "Missing required field: clientName");

    // Each row pairs an input with either the cleaned list or the error text. An absent list means
    // add_url, but a list that is empty, or blank after trimming, is an error. Names are trimmed
    // and duplicates dropped, and one unknown scope refuses the whole list.
    const std::vector<std::pair<std::optional<QStringList>, std::variant<QStringList, QString>>> scopes{
        {std::nullopt, QStringList{"add_url"}},
        {QStringList{" add_url ", "add_url"}, QStringList{"add_url"}},
        {QStringList{}, QString("At least one scope is required")},
        {QStringList{"", "   "}, QString("At least one scope is required")},
        {QStringList{"add_url", "delete_all"}, QString("Unsupported scope requested")},
    };
    for (const auto& [input, expected] : scopes) {
        const auto result = M::normalizedScopes(input);
        if (const auto* list = std::get_if<QStringList>(&expected)) {
            ASSERT_TRUE(std::holds_alternative<QStringList>(result));
            EXPECT_EQ(std::get<QStringList>(result), *list);
        } else {
            ASSERT_TRUE(std::holds_alternative<LocalAPIAuthError>(result));
            EXPECT_EQ(std::get<LocalAPIAuthError>(result).message, std::get<QString>(expected));
        }
    }
}

TEST_F(AuthManagerTest, TwentyNewPairingRequestsPerMinuteJoinedOnesAreFree) {
    auto manager = makeManager();
    for (int i = 0; i < 20; ++i) {
        const PendingPairing p = pairing(QString("client%1").arg(i));
        ASSERT_FALSE(manager->createPairing(*wallClock_, p).error) << i;
        // Keep fewer than five pending, so only the minute window can refuse.
        manager->applyDecision(p.pairingID, Decision::deny);
        // Until the denial has been carried out the pairing may still count as pending, and enough
        // of these would trip the other limit.
        manager->waitUntilIdle();
        monotonic_.advanceSeconds(1);
    }
    // The twenty requests were made at 0 s to 19 s and the clock now shows 20 s, so this one is
    // the twenty-first within a minute.
    const CreatePairingResult refused = manager->createPairing(*wallClock_, pairing("late"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, LocalAPIAuthError::Kind::rateLimited);
    monotonic_.advanceSeconds(41);  // 60 s after the first
    // The clock shows 61 s, so at least the oldest request no longer counts and there is room
    // again.
    EXPECT_FALSE(manager->createPairing(*wallClock_, pairing("later")).error);
    // The same request again while pending joins it, whatever the window says.
    const CreatePairingResult joined = manager->createPairing(*wallClock_, pairing("later"));
    EXPECT_FALSE(joined.error);
    // A joined request makes no pairing of its own and is told the ID of the pending one.
    EXPECT_EQ(joined.existingPairingID, QString("pr_later"));
}

TEST_F(AuthManagerTest, APairingWhoseIdIsTakenIsNotMadeAndTheFirstKeepsItsAnswer) {
    auto manager = makeManager();
    ASSERT_FALSE(manager->createPairing(*wallClock_, pairing("first")).error);
    manager->applyDecision("pr_first", Decision::deny);
    manager->waitUntilIdle();
    // The client name differs, so the request doesn't join the first pairing; only the ID clashes.
    // The kind is failed, not rateLimited, and the earlier denial stays readable under that ID.
    PendingPairing clash = pairing("second");
    clash.pairingID = "pr_first";
    const CreatePairingResult refused = manager->createPairing(*wallClock_, clash);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, LocalAPIAuthError::Kind::failed);
    EXPECT_TRUE(std::holds_alternative<PendingPairing::Denied>(manager->pairingStatus("pr_first")));
}

TEST_F(AuthManagerTest, AtMostFivePendingPairings) {
    auto manager = makeManager();
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(manager->createPairing(*wallClock_, pairing(QString("p%1").arg(i))).error);
    }
    // Only five requests have been made, far under twenty a minute, so it is the pending limit
    // that refuses; both limits give the same kind.
    const CreatePairingResult refused = manager->createPairing(*wallClock_, pairing("sixth"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, LocalAPIAuthError::Kind::rateLimited);
    manager->applyDecision("pr_p0", Decision::deny);
    manager->waitUntilIdle();
    EXPECT_FALSE(manager->createPairing(*wallClock_, pairing("sixth")).error);
}

TEST_F(AuthManagerTest, AllowOnceExpiresSixHundredSecondsAfterTheAnswer) {
    auto manager = makeManager();
    const PendingPairing p = pairing("once", "browser-extension", QString("chrome-extension://abc"));
    ASSERT_FALSE(manager->createPairing(*wallClock_, p).error);
    manager->requestApproval(p);
    // Ten minutes counted from the request would end the token 500 s after this answer, and the
    // check at 599 s would fail.
    wallClock_->operator=(wallClock_->addSecs(100));  // the user answers later
    ASSERT_TRUE(presenter_->answer(Decision::allowOnce));
    ASSERT_TRUE(waitUntil([&] {
        return std::holds_alternative<PendingPairing::Approved>(manager->pairingStatus(p.pairingID));
    }));
    const QString token = std::get<PendingPairing::Approved>(manager->pairingStatus(p.pairingID)).token;
    EXPECT_EQ(approvedOrigins_, QStringList{"chrome-extension://abc"});

    *wallClock_ = wallClock_->addSecs(599);
    EXPECT_EQ(manager->validate(token).kind, TokenValidationResult::Kind::valid);
    *wallClock_ = wallClock_->addSecs(1);
    // The token ends at exactly 600 s. This check reports expired, and the next one no longer
    // knows the token and says invalid.
    EXPECT_EQ(manager->validate(token).kind, TokenValidationResult::Kind::expired);
    EXPECT_EQ(manager->validate(token).kind, TokenValidationResult::Kind::invalid);
    EXPECT_EQ(manager->validate("").kind, TokenValidationResult::Kind::invalid);
}

TEST_F(AuthManagerTest, DenyWritesNoRecordAndDecidedPairingsAreForgottenAfterTenMinutes) {
    auto manager = makeManager();
    const PairingStatusResult denied = pairAndAnswer(*manager, pairing("d"), Decision::deny);
    ASSERT_TRUE(std::holds_alternative<PendingPairing::Denied>(denied));
    EXPECT_EQ(std::get<PendingPairing::Denied>(denied).message, "User denied access");
    EXPECT_FALSE(defaults_->hasStoredValue(kLocalAPITokenRecordsKey.key()));

    const PendingPairing p = pairing("a");
    const QString token = approvedToken(*manager, p, Decision::allowAlways);
    ASSERT_FALSE(token.isEmpty());
    // Only the monotonic clock moves here. At 599 s the status still hands out the same token, and
    // at 600 s the pairing is forgotten.
    monotonic_.advanceSeconds(599);
    const PairingStatusResult again = manager->pairingStatus(p.pairingID);
    ASSERT_TRUE(std::holds_alternative<PendingPairing::Approved>(again));
    EXPECT_EQ(std::get<PendingPairing::Approved>(again).token, token);
    monotonic_.advanceSeconds(1);
    EXPECT_TRUE(std::holds_alternative<PairingNotFound>(manager->pairingStatus(p.pairingID)));
    EXPECT_TRUE(std::holds_alternative<PairingNotFound>(manager->pairingStatus("pr_d")));
    // The token itself stays valid.
    EXPECT_EQ(manager->validate(token).kind, TokenValidationResult::Kind::valid);
}

TEST_F(AuthManagerTest, OnlyTheHashIsStoredAndRecordsSurviveARestart) {
    QString token;
    {
        auto manager = makeManager();
        token = approvedToken(*manager, pairing("a"), Decision::allowAlways);
        approvedToken(*manager, pairing("b"), Decision::allowAlways);
        approvedToken(*manager, pairing("script", "script"), Decision::allowAlways);
    }
    const QByteArray stored = defaults_->dataValue(kLocalAPITokenRecordsKey.key());
    EXPECT_FALSE(stored.contains(token.toUtf8()));
    EXPECT_TRUE(stored.contains(LocalAPIAuthManager::hashToken(token).toUtf8()));
    QFile settings(home_.filePath("settings"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(token.toUtf8()));

    // A new object on the same file stands in for a restart, so the records have to come from
    // disk.
    defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath("settings"));
    auto restarted = makeManager();
    EXPECT_EQ(restarted->validate(token).kind, TokenValidationResult::Kind::valid);
    // The names are the source applications, not the client names. Duplicates are kept, and the
    // script client is left out.
    EXPECT_EQ(restarted->pairedExtensionClientNames(), (QStringList{"chrome", "chrome"}));
    // The validate call above has already reported one use.
    extensionUses_.clear();
    restarted->validate(token);
    restarted->validate(token);
    EXPECT_EQ(extensionUses_, (QStringList{"chrome", "chrome"}));
}

TEST_F(AuthManagerTest, StoredRecordsLoading) {
    // Stored times are seconds counted from the start of 2001 in UTC, so the test turns its wall
    // clock into that scale.
    const double now = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(*wallClock_) / 1000.0;
    const auto record = [](const char* hash, const char* source, std::optional<double> expires) {
        QJsonObject o{{"tokenHash", hash}, {"scopes", QJsonArray{"add_url"}},   {"sourceApp", source},
                      {"clientName", "n"}, {"clientType", "browser-extension"}, {"createdAt", 1.5}};
        if (expires) {
            o.insert("expiresAt", *expires);
        }
        return o;
    };
    // Two records share h1 and the later one wins. The record that expired one second ago is
    // dropped, which leaves second and live.
    QJsonArray array{record("h1", "first", std::nullopt), record("h1", "second", std::nullopt),
                     record("h2", "expired", now - 1), record("h3", "live", now + 10)};
    const QByteArray data = QJsonDocument(array).toJson();
    defaults_->setValue(kLocalAPITokenRecordsKey.key(), data);
    auto manager = makeManager();
    QStringList names = manager->pairedExtensionClientNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"live", "second"}));
    // Loading writes nothing back.
    EXPECT_EQ(defaults_->dataValue(kLocalAPITokenRecordsKey.key()), data);

    const auto decoded = LocalAPIAuthManager::decodeTokenRecords(data, nullptr);
    ASSERT_TRUE(decoded);
    // Encoding and decoding must undo each other, for records with an expiry and those without.
    const auto roundTrip =
        LocalAPIAuthManager::decodeTokenRecords(LocalAPIAuthManager::encodeTokenRecords(*decoded), nullptr);
    ASSERT_TRUE(roundTrip);
    EXPECT_EQ(*roundTrip, *decoded);
}

TEST_F(AuthManagerTest, UnreadableStoredRecords) {
    // In turn: an object in place of the array, text that isn't JSON, a record lacking fields, and
    // then wrong types for createdAt, a scope and the optional pluginID.
    const std::vector<QByteArray> bad{
        "{}",
        "not json",
        R"([{"tokenHash":"h"}])",
        R"([{"tokenHash":"h","scopes":["add_url"],"sourceApp":"s","clientName":"n","clientType":"t","createdAt":"x"}])",
        R"([{"tokenHash":"h","scopes":[1],"sourceApp":"s","clientName":"n","clientType":"t","createdAt":1}])",
        R"([{"tokenHash":"h","scopes":[],"sourceApp":"s","clientName":"n","clientType":"t","createdAt":1,"pluginID":5}])"};
    for (const QByteArray& value : bad) {
        LogCapture log;
        defaults_->setValue(kLocalAPITokenRecordsKey.key(), value);
        auto manager = makeManager();
        EXPECT_TRUE(manager->pairedExtensionClientNames().isEmpty()) << value.constData();
        // A failed load must be logged exactly once and leave the manager usable with no records.
        int lines = 0;
        for (const QString& line : log.lines()) {
            lines += line.contains("tokenStoreLoadFailed");
        }
        EXPECT_EQ(lines, 1) << value.constData();
    }
}

}  // namespace
