#pragma once

// The object store: entities, managed objects and a tree of contexts over an SQLite file.
//
// Model. Describe the entities in code and give each a class derived from ManagedObject:
//
//   class Note : public ManagedObject {
//   public:
//       static QString entityName() { return QStringLiteral("Note"); }
//       QString title() const { return value("title").toString(); }
//       void setTitle(const QString& t) { setValue("title", t); }
//   protected:
//       void awakeFromInsert() override { setValue("created", QDateTime::currentDateTimeUtc()); }
//   };
//
//   auto model = std::make_shared<ManagedObjectModel>();
//   model->addEntity<Note>("Note")
//       .addAttribute("title", AttributeType::String)
//       .addAttribute("created", AttributeType::Date)
//       .addToMany("tags", "Tag", "notes");            // many-to-many with Tag.notes
//   model->addEntity<Tag>("Tag").addAttribute("name", AttributeType::String)
//       .addToMany("notes", "Note", "tags");
//   model->setVersion(2);
//   model->addOlderVersion(1, [](sqlite3* db, Error* e) { ...plain SQL...; return true; });
//   model->finalize();
//
// Store and contexts. A coordinator opens the file; contexts form a tree over it:
//
//   auto psc = std::make_shared<PersistentStoreCoordinator>(model);
//   psc->addSQLiteStore(path, {}, &error);
//   auto root = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, psc);
//   auto ui = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, root);
//
// Fetching (results include pending changes of the context and all its ancestors):
//
//   FetchRequest r("Note", Predicate::contains("title", "cafe", Predicate::DiacriticInsensitive),
//                  {{"created", false}});
//   r.fetchLimit = 20;
//   std::vector<Note*> notes = ui->fetchAs<Note>(r);
//
// Saving pushes a context's changes one level up (into the parent context, or into the file as one
// SQLite transaction, durable when save() returns). Object IDs are fixed at insert and never reused;
// their URI form (ManagedObjectID::uriRepresentation) is stable across restarts.
//
// Threading. A context and its objects are used only on the context's queue: the main thread for
// a MainQueue context; inside perform()/performAndWait() for a PrivateQueue context. performAndWait
// on a PrivateQueue context runs the block on the calling thread under the context's lock, so the
// main thread may wait on a short-lived private child of a main-queue context; performAndWait on a
// MainQueue context from another thread hops to the main thread. Locks go child before parent only.
// The main thread must never wait on a long-lived private context whose blocks wait for the main
// thread. Using a context off its queue fails an assertion in debug builds (see QueueChecking).
//
// Notifications (StoreNotifications.h) go through NotificationCenter::defaultCenter(): objects-did-
// change per context on its queue, did-save with IDs and value snapshots for merging elsewhere.
//
// Merging has one rule, because this program is the only writer of its store: a pushed child save
// overwrites the parent's values of the keys it changed (relationships as adds and removes), an
// update of an object the parent deleted is dropped, a delete wins.

#include "platform/store/AttributeDescription.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"
#include "platform/store/QueueChecking.h"
#include "platform/store/RelationshipDescription.h"
#include "platform/store/SortDescriptor.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreNotifications.h"
#include "platform/store/StringOrdering.h"
