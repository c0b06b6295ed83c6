#pragma once
// Rendering the templates in the texts an operation brings into a name: values in place of
// variables, issues for what cannot be had, and a separator next to a missing value tidied away.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rename/rename_operation.hpp"
#include "rename/template_variable.hpp"

namespace varnelt::RenameEngine {

// The template with its variables' values. Every problem is appended to `issues` in the order
// met; a missing value gives `fallback`, or nothing and takes one neighbouring separator with it.
// A template that does not parse comes back as written, with invalidTemplate.
std::string render(std::string_view templateText, std::vector<OperationIssue>& issues, const VariableContext& context,
                   std::string_view fallback);
// The same with every piece that comes from a value passed through `transform`.
std::string renderTransformed(std::string_view templateText, std::vector<OperationIssue>& issues,
                              const VariableContext& context, std::string_view fallback,
                              const std::function<std::string(std::string_view)>& transform);
// A backslash before every backslash and dollar sign: the text stands for itself in a
// regular-expression replacement template.
std::string escapeTemplate(std::string_view text);

// The texts of an operation that are rendered: the text of insert, the `with` of replace,
// replaceBlock, replaceBefore and replaceAfter, and the template of replaceRegex.
std::vector<std::string_view> renderedTexts(const RenameOperation& operation);
// Whether rendering can change one of those texts: without braces each stands for itself.
bool rendersVariables(const RenameOperation& operation);
// The operation with those texts rendered (the regex template with escaped values).
RenameOperation renderOperation(const RenameOperation& operation, std::vector<OperationIssue>& issues,
                                const VariableContext& context, std::string_view fallback);

}  // namespace varnelt::RenameEngine
