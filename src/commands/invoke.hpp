#pragma once
// The one entry of the page's command calls: finds the command by name, reads its arguments,
// runs it and answers once, whatever the transport between page and program.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/app_context.hpp"
#include "commands/invoke_args.hpp"

namespace corvane {

// The compact JSON answer, or the rejection text. Called exactly once per handled call.
using Responder = std::function<void(std::expected<std::string, std::string> answer)>;

// False when `name` is none of the nine commands; the caller then rejects the call with
// command_not_found(name). The seven short commands answer before this returns; the two add-on
// commands answer from their own task, which also reads their arguments.
bool handle_invoke(AppContext& app, std::string_view name, InvokeArgs args, Responder respond);

std::string command_not_found(std::string_view name);

}  // namespace corvane
