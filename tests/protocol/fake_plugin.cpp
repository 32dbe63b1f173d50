// A plug-in serving a small fake provider, for tests and benchmarks of the
// protocol with operations the real provider does not offer: a resource
// whose create misbehaves on request (writes to standard output, throws) and
// a data source whose read waits on a named pipe.
#include <fcntl.h>
#include <unistd.h>

#include <any>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "sdk/resource_data.h"
#include "sdk/server.h"

namespace {

sdk::AttributePtr attribute(sdk::Type type, bool required, bool optional, bool computed) {
  sdk::Attribute a;
  a.type = type;
  a.required = required;
  a.optional = optional;
  a.computed = computed;
  return sdk::makeAttribute(std::move(a));
}

sdk::AttributePtr optionalAttr(sdk::Type type) {
  return attribute(type, false, true, false);
}

// What an operation is handed: the configured token, and where its progress
// goes (nowhere unless the host asked for it).
struct FakeContext {
  std::string token;
  sdk::ProgressFunc progress;
};

// fake_item: name decides what create does ("stdout", "throw", "progress",
// which reports two retries, the second showing the token, anything else
// succeeds); the service's part is played by the computed serial.
std::shared_ptr<sdk::Resource> fakeItem() {
  auto rule = std::make_shared<sdk::Resource>();
  rule->schema = {{"metric", attribute(sdk::Type::kString, true, false, false)},
                  {"tags", optionalAttr(sdk::Type::kSet)}};
  sdk::Attribute rules;
  rules.type = sdk::Type::kList;
  rules.optional = true;
  rules.block = rule;

  auto item = std::make_shared<sdk::Resource>();
  item->schema = {
      {"name", attribute(sdk::Type::kString, true, false, false)},
      {"note", optionalAttr(sdk::Type::kString)},
      {"tags", optionalAttr(sdk::Type::kSet)},
      {"labels", optionalAttr(sdk::Type::kMap)},
      {"rule", sdk::makeAttribute(std::move(rules))},
      {"serial", attribute(sdk::Type::kString, false, false, true)},
  };
  item->create = [](sdk::Data& d, const sdk::Context& context) -> base::Status {
    const std::string name = d.get("name").asString();
    const auto* fake = std::any_cast<FakeContext>(&context);
    if (name == "progress" && fake != nullptr && fake->progress) {
      fake->progress("retrying: connection refused (attempt 2 of 5) in 1s");
      fake->progress("retrying: the service refused " + fake->token + " (attempt 3 of 5) in 2s");
    }
    if (name == "stdout") {
      std::cout << "stray text from iostream" << std::endl;
      std::printf("stray text from stdio\n");
      std::fflush(stdout);
      (void)!::write(STDOUT_FILENO, "stray text from write\n", 22);
    }
    if (name == "throw") throw std::runtime_error("fault in create");
    d.setId("fake/" + name);
    return d.set("serial", sdk::Value("s-1"));
  };
  item->read = [](sdk::Data&, const sdk::Context&) -> base::Status { return {}; };
  item->update = [](sdk::Data&, const sdk::Context&) -> base::Status { return {}; };
  item->del = [](sdk::Data& d, const sdk::Context&) -> base::Status {
    d.setId("");
    return {};
  };
  item->importer = sdk::importPassthrough();
  return item;
}

// fake_wait: the read blocks until the named pipe at path is written and closed.
std::shared_ptr<sdk::DataSource> fakeWait() {
  auto source = std::make_shared<sdk::DataSource>();
  source->schema = {{"path", attribute(sdk::Type::kString, true, false, false)},
                    {"answer", attribute(sdk::Type::kString, false, false, true)}};
  source->read = [](sdk::Data& d, const sdk::Context&) -> base::Status {
    int fd = ::open(d.get("path").asString().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return base::fail("cannot open the pipe");
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, n);
    ::close(fd);
    d.setId("waited");
    return d.set("answer", sdk::Value(text));
  };
  return source;
}

sdk::Provider fakeProvider() {
  sdk::Provider p;
  p.schema = {{"token", optionalAttr(sdk::Type::kString)}};
  p.schema["token"]->sensitive = true;
  p.data_sources.emplace_back("fake_wait", fakeWait());
  p.resources.emplace_back("fake_item", fakeItem());
  p.configure = [](sdk::Data& settings) -> base::Result<sdk::Context> {
    return sdk::Context(FakeContext{settings.get("token").asString(), {}});
  };
  p.operation_context = [](const sdk::Context& configured, sdk::ProgressFunc progress) {
    FakeContext own = std::any_cast<FakeContext>(configured);
    own.progress = std::move(progress);
    return sdk::Context(std::move(own));
  };
  return p;
}

}  // namespace

int main() {
  sdk::serve(sdk::ServeOptions{.provider = fakeProvider});
  return 0;
}
