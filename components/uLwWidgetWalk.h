#pragma once

#include <QObject>
#include <QWidget>
#include <vector>

namespace lw {

// Every widget below aParent, depth first in child order (as findChildren gives
// them). Unlike findChildren it may be used while a widget on the way is
// deleting its children: focus moves then, and the children already gone are
// empty entries in their parent's list.
inline std::vector<QWidget*> LwLiveDescendants(const QObject* aParent) {
  std::vector<QWidget*> out;
  if (!aParent) return out;
  std::vector<std::pair<const QObject*, qsizetype>> stack{{aParent, 0}};
  while (!stack.empty()) {
    auto& [object, next] = stack.back();
    const QObjectList& children = object->children();
    if (next >= children.size()) {
      stack.pop_back();
      continue;
    }
    QObject* child = children.at(next++);
    if (!child) continue;
    if (child->isWidgetType()) out.push_back(static_cast<QWidget*>(child));
    stack.emplace_back(child, 0);
  }
  return out;
}

}  // namespace lw
