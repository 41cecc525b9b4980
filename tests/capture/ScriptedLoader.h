/*
 * Answers load requests from a table instead of the network. A request is recorded and looked up
 * by its address text during loadData itself, so an answer has to be set beforehand; the
 * completion then runs later on a private serial queue, in request order. One mutex guards both
 * the table and the record, which lets a test read them while other threads load.
 */
#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/URLDataLoading.h"
#include "platform/net/URLLoadingError.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace quenbrook::test {

// A loader with scripted answers per address that records every request; answers arrive on a
// delivery queue of its own, as the real loader's do. Unknown addresses fail to connect.
class ScriptedLoader : public platform::URLDataLoading {
  public:
    struct Answer {
        std::optional<QByteArray> data;
        std::optional<platform::Error> error;
    };

    void answer(const QUrl& url, const QByteArray& body) { set(url, Answer{body, std::nullopt}); }
    void fail(const QUrl& url, platform::URLLoadingErrorCode code) {
        set(url, Answer{std::nullopt, platform::makeURLLoadingError(code, QStringLiteral("scripted"))});
    }

    QList<platform::URLRequest> requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

    QList<QUrl> requestedURLs() const {
        QList<QUrl> urls;
        // Works on the copy that requests() made under the lock. Taking the mutex here as well
        // would deadlock, since it is not recursive.
        for (const auto& request : requests()) {
            urls.append(request.url);
        }
        return urls;
    }

    void loadData(const platform::URLRequest& request, Completion completion) override {
        Answer answer{std::nullopt,
                      platform::makeURLLoadingError(platform::URLLoadingErrorCode::CannotConnectToHost,
                                                    QStringLiteral("scripted"))};
        {
            QMutexLocker lock(&mutex_);
            requests_.append(request);
            // The prepared connection failure serves as the default for an address without an
            // entry.
            answer = answers_.value(request.url.toString(), answer);
        }
        queue_->async([completion = std::move(completion), answer, url = request.url] {
            std::optional<platform::URLResponse> response;
            // A scripted body implies status 200; a failure is delivered without any response.
            if (answer.data) {
                response = platform::URLResponse{url, 200, {}, false, {}};
            }
            completion(answer.data, response, answer.error);
        });
    }

  private:
    void set(const QUrl& url, Answer answer) {
        QMutexLocker lock(&mutex_);
        // Setting the same address again replaces its earlier answer.
        answers_.insert(url.toString(), std::move(answer));
    }

    mutable QMutex mutex_;
    QHash<QString, Answer> answers_;
    QList<platform::URLRequest> requests_;
    std::shared_ptr<platform::DispatchQueue> queue_ =
        platform::DispatchQueue::createSerial("scripted-loader");
};

}  // namespace quenbrook::test
