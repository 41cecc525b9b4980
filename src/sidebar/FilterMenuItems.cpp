#include "sidebar/FilterMenuItems.h"

namespace quenbrook {

std::vector<FilterMenuItems::Entry> FilterMenuItems::entries(Filter* filter, Placement placement,
                                                             const std::optional<FilterActions>& actions,
                                                             std::function<QWidget*(Filter*)> anchor) {
    const bool withFilter = filter != nullptr;
    Entry edit{QString::fromLatin1(kEditFilter), Role::none, withFilter, [filter, actions] {
                   if (filter && actions && actions->edit) {
                       actions->edit(filter);
                   }
               }};
    Entry iconAndName{
        QString::fromLatin1(kEditIconAndName), Role::none, withFilter, [filter, actions, anchor] {
            if (filter && actions && actions->editIconAndName) {
                actions->editIconAndName(filter, std::nullopt, anchor ? anchor(filter) : nullptr);
            }
        }};
    Entry add{QString::fromLatin1(kAddFilter), Role::none, true, [actions] {
                  if (actions && actions->add) {
                      actions->add();
                  }
              }};
    auto remove = [filter, actions] {
        if (filter && actions && actions->deleteFilter) {
            actions->deleteFilter(filter);
        }
    };
    const Entry separator{QString(), Role::separator, true, {}};
    if (placement == Placement::sidebarRow) {
        return {edit,      iconAndName,
                separator, add,
                separator, Entry{QString::fromLatin1(kDelete), Role::destructive, withFilter, remove}};
    }
    return {edit, add, iconAndName,
            Entry{QString::fromLatin1(kDeleteFilter), Role::none, withFilter, remove}};
}

}  // namespace quenbrook
