// The mention rule: the first line of the input is the user name, the rest the message text.
#include "fuzzsupport.h"
#include "messageline.h"

#include <array>
#include <optional>

using namespace zav;

namespace {

// The rules of the latest names, as the model keeps one per session: most inputs are the text after a name
// an earlier input had, and compiling a name's expression is nearly all the work of a new rule. Replaced in
// turn, so the cache holds the same amount of memory after every input.
struct CachedRule
{
    QString name;
    std::optional<line::MentionRule> rule;
};
std::array<CachedRule, 16> cache;
size_t nextSlot = 0;

const line::MentionRule &ruleFor(const QString &name)
{
    for (const auto &cached : cache) {
        if (cached.rule && cached.name == name)
            return *cached.rule;
    }
    CachedRule &slot = cache[nextSlot++ % cache.size()];
    slot.name = name;
    slot.rule.emplace(name);
    return *slot.rule;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\n');
    const QString name = QString::fromUtf8(cut < 0 ? input : input.left(cut));
    const QString text = cut < 0 ? QString() : QString::fromUtf8(input.mid(cut + 1));
    // mentionsMe() is this very rule built and matched once.
    const line::MentionRule &rule = ruleFor(name);
    const bool mentioned = rule.matches(text);
    // No name, or a text that does not even contain "@", is never a mention.
    fuzz::require(!line::mentionsMe(text, std::nullopt));
    if (mentioned)
        fuzz::require(text.contains(u'@'));
    // "@name" alone is always one when the name ends in an ASCII word character (the rule's word end),
    // NUL included (this target found a name with NUL then a digit that never matched).
    if (!name.isEmpty() && name.back().unicode() < 128
        && (name.back().isLetterOrNumber() || name.back() == u'_'))
        fuzz::require(rule.matches(QStringLiteral("@") + name));
    return 0;
}
