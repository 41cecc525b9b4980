/*
 * Builds the filter commands as plain data that a caller can turn into the menu it shows. The
 * actions capture the filter as a bare pointer and copies of the rest, so a caller must not run an
 * entry after its filter is gone.
 */
#include "sidebar/FilterMenuItems.h"

#include "platform/foundation/StringTable.h"

namespace quenbrook {

std::vector<FilterMenuItems::Entry> FilterMenuItems::entries(Filter* filter, Placement placement,
                                                             const std::optional<FilterActions>& actions,
                                                             std::function<QWidget*(Filter*)> anchor) {
    const bool withFilter = filter != nullptr;
    Entry edit{platform::StringTable::text("Edit Filter..."), Role::none, withFilter, [filter, actions] {
                   if (filter && actions && actions->edit) {
                       actions->edit(filter);
                   }
               }};
    Entry iconAndName{platform::StringTable::text("Edit Icon and Name..."), Role::none, withFilter,
                      [filter, actions, anchor] {
                          if (filter && actions && actions->editIconAndName) {
                              // The anchor is looked up when the command runs, not when the
                              // entries are built, so it answers for the tile as it is at that
                              // moment.
                              actions->editIconAndName(filter, std::nullopt,
                                                       anchor ? anchor(filter) : nullptr);
                          }
                      }};
    Entry add{platform::StringTable::text("Add Filter..."), Role::none, true, [actions] {
                  if (actions && actions->add) {
                      actions->add();
                  }
              }};
    auto remove = [filter, actions] {
        if (filter && actions && actions->deleteFilter) {
            actions->deleteFilter(filter);
        }
    };
    // The separator has an empty action, so a caller has to look at `role` before it calls
    // `action`.
    const Entry separator{QString(), Role::separator, true, {}};
    // A sidebar row gets six entries, two of them separators; the controls bar gets four and no
    // separator.
    if (placement == Placement::sidebarRow) {
        return {
            edit,      iconAndName,
            separator, add,
            separator, Entry{platform::StringTable::text("Delete"), Role::destructive, withFilter, remove}};
    }
    return {edit, add, iconAndName,
            Entry{platform::StringTable::text("Delete Filter"), Role::none, withFilter, remove}};
}

}  // namespace quenbrook
