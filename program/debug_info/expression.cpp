#include "program/debug_info/expression.h"

#include "program/debug_info/c_expr/evaluate.h"
#include "program/debug_info/c_expr/format.h"
#include "program/debug_info/c_expr/parser.h"

namespace t51::program::debug {

using cexpr::Access;
using cexpr::Evaluation;
using cexpr::Mode;
using cexpr::Writes;

bool Evaluator::evaluate(const std::string &text, Value &value, std::string &error) {
    cexpr::NodePointer tree;
    if (!cexpr::parseExpression(text, tree, error)) return false;
    Access access(info_, target_);
    Evaluation evaluation(access, pc_, Mode::Values, Writes::Refused);
    if (!evaluation.evaluate(*tree, value) || !evaluation.rvalue(value)) return error = evaluation.error, false;
    return true;
}

bool Evaluator::typeOf(const std::string &text, Type &type, std::string &error) {
    Access access(info_, target_);
    Evaluation evaluation(access, pc_, Mode::Types, Writes::Allowed);
    Type written;
    if (cexpr::parseTypeName(text, written, error)) {
        if (!evaluation.resolve(written, type)) return error = evaluation.error, false;
        return true;
    }
    if (!error.empty()) return false;
    cexpr::NodePointer tree;
    if (!cexpr::parseExpression(text, tree, error)) return false;
    Value value;
    if (!evaluation.evaluate(*tree, value)) return error = evaluation.error, false;
    type = value.type;
    return true;
}

bool Evaluator::assign(const std::string &text, Value &written, std::string &error, std::string *target) {
    cexpr::NodePointer tree;
    if (!cexpr::parseExpression(text, tree, error)) return false;
    if (tree->kind != cexpr::NodeKind::Assign) return error = "set var needs LVALUE = VALUE", false;
    if (target) {
        const cexpr::Node &left = *tree->children[0];
        *target = text.substr(left.begin, left.end - left.begin);
    }
    Access access(info_, target_);
    Evaluation evaluation(access, pc_, Mode::Values, Writes::Allowed);
    if (!evaluation.evaluate(*tree, written)) return error = evaluation.error, false;
    return true;
}

bool Evaluator::assignTo(const Value &target, const std::string &valueText, Value &written, std::string &error) {
    cexpr::NodePointer tree;
    if (!cexpr::parseExpression(valueText, tree, error)) return false;
    Access access(info_, target_);
    Evaluation evaluation(access, pc_, Mode::Values, Writes::Refused);
    Value value;
    if (!evaluation.evaluate(*tree, value)) return error = evaluation.error, false;
    Evaluation writer(access, pc_, Mode::Values, Writes::Allowed);
    if (!writer.assign(target, value, written)) return error = writer.error, false;
    return true;
}

bool Evaluator::member(const Value &whole, const std::string &name, Value &out, std::string &error) {
    Access access(info_, target_);
    Evaluation evaluation(access, pc_, Mode::Values, Writes::Refused);
    if (!evaluation.member(whole, name, out) || !evaluation.rvalue(out)) return error = evaluation.error, false;
    return true;
}

bool Evaluator::element(const Value &sequence, int64_t index, Value &out, std::string &error) {
    Access access(info_, target_);
    Evaluation evaluation(access, pc_, Mode::Values, Writes::Refused);
    if (!evaluation.element(sequence, index, out) || !evaluation.rvalue(out)) return error = evaluation.error, false;
    return true;
}

std::string Evaluator::format(const Value &value, Format format) const {
    std::string text = cexpr::formatValue(info_, value, format);
    // The number is what the register holds; SDCC's information does not say whose it is.
    if (value.registerHeld() && !value.unavailable && !value.place.homeSharedWith.empty())
        text += " <" + value.place.homeSharedWith + " has the same register>";
    return text;
}

bool Evaluator::symbolValue(const Symbol &symbol, Value &value, std::string &error) {
    Access access(info_, target_);
    return access.symbolValue(symbol, value, Mode::Values, error);
}

} // namespace t51::program::debug
