/*
 * Checks the order dependencyOrder gives for a graph that maps each node to the nodes it needs,
 * and the error it gives when there is no such order. The first test accepts any valid order; the
 * second fixes the exact text.
 */
#include "host/graph.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace host {
namespace {

TEST(GraphTest, DependenciesComeFirst) {
  const Graph graph = {{"rule", {"check", "group"}},
                       {"check", {"data.c"}},
                       {"group", {}},
                       {"data.c", {}},
                       {"graph", {"check"}}};
  auto order = dependencyOrder(graph);
  ASSERT_TRUE(order);
  auto position = [&](const std::string& n) {
    return std::find(order->begin(), order->end(), n) - order->begin();
  };
  // With equal sizes, a node left out or listed twice shows up, which comparing positions alone
  // could miss.
  EXPECT_EQ(order->size(), graph.size());
  for (const auto& [node, deps] : graph) {
    for (const auto& d : deps)
      EXPECT_LT(position(d), position(node)) << d << " before " << node;
  }
}

TEST(GraphTest, ACycleIsAnErrorThatNamesIt) {
  // In the last case x leads into the cycle but is not on it, so the message leaves x out.
  const std::pair<Graph, std::string> cases[] = {
      {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {}}}, "dependency cycle: a -> b -> c -> a"},
      {{{"a", {"a"}}}, "dependency cycle: a -> a"},
      {{{"x", {"a"}}, {"a", {"b"}}, {"b", {"a"}}}, "dependency cycle: a -> b -> a"},
  };
  for (const auto& [graph, message] : cases) {
    auto order = dependencyOrder(graph);
    ASSERT_FALSE(order);
    EXPECT_EQ(order.error().text, message);
  }
}

}  // namespace
}  // namespace host
