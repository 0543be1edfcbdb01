// The commands of tessarin-cli. Each returns the exit status; failures raise exceptions that
// main turns into one-line messages (EUsageError: status 2, anything else: status 1).
#pragma once

#include <string>
#include <vector>

namespace tessarin::cli {

int RunGenerate(const std::vector<std::string>& Args);
int RunInfo(const std::vector<std::string>& Args);
int RunConvert(const std::vector<std::string>& Args);

// The help text.
std::string Usage();

// Text as a JSON string literal.
std::string JsonString(const std::string& Text);

}  // namespace tessarin::cli
