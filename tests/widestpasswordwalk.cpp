#include "widestpasswordwalk.h"

#include "chaintable.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Values have 40 bits; anything from here on is out of reach.
const quint64 outOfReach = quint64(1) << 40;
// From here on the walk spells fragments; below it, the final number.
const quint64 numberThreshold = 1000;
const int largestNumber = 999;

// The final numbers a walk may end in after one particular step, as the
// smallest number of each width: any wider number there is also larger.
using NumberSteps = std::vector<std::pair<int, quint64>>;  // (width, number), both rising

struct Step
{
    quint64 index;      // position in the key's successor list
    int successor;      // the key it leads to, -1 when the fragment has no list
    int width;          // the fragment's width, at least 1
    const NumberSteps *numbers;  // the endings open after this step
};

struct Key
{
    quint64 successorCount;
    std::vector<Step> steps;
};

} // namespace

WidestPassword widestPasswordByLevels(const FragmentChain &chain, const std::function<int(const QString &)> &width)
{
    QHash<QString, int> keyIndex;
    for (auto it = chain.cbegin(); it != chain.cend(); ++it)
        keyIndex.insert(it.key(), keyIndex.size());
    const auto start = keyIndex.constFind(chainStart);
    if (start == keyIndex.cend())
        return {0, 0};

    std::vector<int> numberWidth(largestNumber + 1, 0);
    for (int number = 1; number <= largestNumber; ++number)
        numberWidth[number] = width(QLatin1Char('-') + QString::number(number));

    // A step with entry i of a list of n leaves v div n, and it was only
    // taken if v was 1000 or more: the number after it is at least
    // ceil((1000 - i) / n).
    std::map<quint64, NumberSteps> numbersFrom;  // where its entries stay put
    auto numbersAfter = [&](quint64 index, quint64 count) -> const NumberSteps * {
        const quint64 smallest = std::max<quint64>(1, (numberThreshold - std::min(index, numberThreshold) + count - 1) / count);
        auto found = numbersFrom.find(smallest);
        if (found == numbersFrom.end()) {
            NumberSteps steps;
            for (quint64 number = smallest; number <= quint64(largestNumber); ++number) {
                if (steps.empty() || numberWidth[number] > steps.back().first)
                    steps.emplace_back(numberWidth[number], number);
            }
            found = numbersFrom.emplace(smallest, std::move(steps)).first;
        }
        return &found->second;
    };

    // Fragments recur in many lists; each is measured once.
    QHash<QString, int> fragmentWidths;
    auto fragmentWidth = [&](const QString &fragment) {
        auto found = fragmentWidths.constFind(fragment);
        if (found == fragmentWidths.cend())
            found = fragmentWidths.insert(fragment, std::max(1, width(fragment)));  // every step adds width, so the levels below order
        return found.value();
    };

    std::vector<Key> keys(keyIndex.size());
    int widestFragment = 1;
    for (auto it = chain.cbegin(); it != chain.cend(); ++it) {
        Key &key = keys[keyIndex.value(it.key())];
        key.successorCount = quint64(it.value().size());
        for (int i = 0; i < it.value().size(); ++i) {
            const QString &fragment = it.value().at(i);
            const int stepWidth = fragmentWidth(fragment);
            widestFragment = std::max(widestFragment, stepWidth);
            key.steps.push_back({quint64(i), keyIndex.value(fragment, -1), stepWidth,
                                 numbersAfter(quint64(i), key.successorCount)});
        }
    }

    // smallest[level * keyCount + k]: the smallest value that, arriving at
    // key k, spells at least `level` units from there; outOfReach if none.
    const size_t keyCount = keys.size();
    std::vector<quint64> smallest;
    auto smallestAt = [&](int level, size_t key) {
        const Key &from = keys[key];
        quint64 best = outOfReach;
        for (const Step &step : from.steps) {
            const int rest = std::max(0, level - step.width);
            quint64 after = outOfReach;
            for (const auto &ending : *step.numbers) {
                if (ending.first >= rest) {
                    after = ending.second;
                    break;
                }
            }
            if (step.successor >= 0)
                after = std::min(after, smallest[size_t(rest) * keyCount + size_t(step.successor)]);
            if (after < outOfReach)
                best = std::min(best, step.index + from.successorCount * after);
        }
        return std::min(best, outOfReach);
    };

    // Level 0 asks only that the walk can end; its keys refer to each other,
    // so it is settled by repeating until nothing changes.
    smallest.assign(keyCount, outOfReach);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t key = 0; key < keyCount; ++key) {
            const quint64 value = smallestAt(0, key);
            if (value < smallest[key]) {
                smallest[key] = value;
                changed = true;
            }
        }
    }

    // Higher levels refer only to lower ones. Each list of two or more
    // successors at least halves the value, and single successors lead to
    // such a list within two steps, so no walk has more steps than this.
    const int deepestWalk = 3 * 40 + 3;
    const int widestNumber = *std::max_element(numberWidth.cbegin(), numberWidth.cend());
    const int highestLevel = deepestWalk * widestFragment + widestNumber;
    const size_t startKey = size_t(start.value());
    WidestPassword widest = {0, 0};
    for (int level = 0; level <= highestLevel; ++level) {
        if (level > 0) {
            for (size_t key = 0; key < keyCount; ++key)
                smallest.push_back(smallestAt(level, key));
        }
        const quint64 value = smallest[size_t(level) * keyCount + startKey];
        if (value >= outOfReach)
            break;
        widest = {value, level};
    }
    return widest;
}
