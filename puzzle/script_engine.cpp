/*
 * Adapts the expression evaluator to QString, passing the text's UTF-16 units as a view and
 * returning its result as a QString.
 */
#include "puzzle/script_engine.h"

#include "puzzle/expression.h"

namespace numvella {

QString Evaluate(const QString &expression) {
  return QString::fromStdString(EvaluateToText(
      std::u16string_view(reinterpret_cast<const char16_t *>(expression.utf16()), size_t(expression.size()))));
}

}  // namespace numvella
