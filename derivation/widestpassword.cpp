#include "widestpassword.h"

#include "chaintable.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Values have 40 bits: the largest the walk spells is this one.
const quint64 largestValue = (quint64(1) << 40) - 1;
// From here on the walk spells fragments; below it, the final number.
const quint64 numberThreshold = 1000;
const int largestNumber = 999;
const int unreachable = INT_MIN / 4;

// The budgets the bounds are kept for: budget b covers every rest of the
// value up to ceilings[b + 1] - 1. Two budgets a bit; each ceiling at most
// twice the one before it, so a step from a list of two or more always
// lands in a smaller budget, whatever the rounding.
const int budgetsPerBit = 2;

// The final numbers a walk may end in after one particular step, as the
// smallest number of each width: any wider number there is also larger.
using NumberSteps = std::vector<std::pair<int, quint64>>;  // (width, number), both rising

struct Step
{
    quint64 index;       // position in the key's successor list
    int successor;       // the key it leads to, -1 when the fragment has no list
    int width;           // the fragment's width, at least 1
    quint64 leastRest;   // the smallest value left after it: it was taken at 1000 or more
    const NumberSteps *numbers;  // the endings open after this step
};

struct Key
{
    quint64 successorCount;
    std::vector<Step> steps;
};

// Branch and bound over the walks from the start key. A walk's value is
// index0 + count0 * (index1 + count1 * (... + countN * number)); the search
// carries what the steps so far fixed (prefix, scale) and the largest rest
// that keeps the value within 40 bits. bounds[key][budget] is at least the
// width any walk from key can still spell with a rest in that budget (found
// by ignoring the indexes and the smallest numbers), so a branch that cannot
// beat the widest found so far is left unvisited: exact, and most branches
// are cut at once.
class Search
{
public:
    Search(std::vector<Key> keys, std::vector<int> numberWidth, const NumberSteps *startNumbers)
        : keys(std::move(keys))
        , numberWidth(std::move(numberWidth))
        , startNumbers(startNumbers)
    {
        makeBudgets();
        makeBounds();
    }

    WidestPassword run(size_t startKey)
    {
        // A value below 1000 is a number alone.
        end(startNumbers, 0, 1, largestValue, 0);
        visit(startKey, 0, 1, largestValue, 0, 0);
        return widest;
    }

private:
    int budgetOf(quint64 rest) const
    {
        // The largest budget whose first ceiling is at most rest.
        int budget = std::min(int(ceilings.size()) - 2, budgetsPerBit * (63 - __builtin_clzll(rest | 1)));
        while (budget + 1 < int(ceilings.size()) - 1 && ceilings[size_t(budget) + 1] <= rest)
            ++budget;
        while (budget > 0 && ceilings[size_t(budget)] > rest)
            --budget;
        return budget;
    }

    void makeBudgets()
    {
        ceilings.push_back(1);
        for (int budget = 1; ceilings.back() <= largestValue; ++budget) {
            const quint64 previous = ceilings.back();
            const quint64 aimed = quint64(std::ceil(std::exp2(double(budget) / budgetsPerBit)));
            ceilings.push_back(std::min(2 * previous, std::max(previous + 1, aimed)));
        }
        // The last budget reaches up to the largest value.
        ceilings.back() = largestValue + 1;
        budgetCount = ceilings.size() - 1;
        widestEnding.assign(budgetCount, unreachable);
        int widestSoFar = unreachable;
        quint64 number = 1;
        for (size_t budget = 0; budget < budgetCount; ++budget) {
            for (; number < ceilings[budget + 1] && number <= quint64(largestNumber); ++number)
                widestSoFar = std::max(widestSoFar, numberWidth[size_t(number)]);
            widestEnding[budget] = widestSoFar;
        }
    }

    void makeBounds()
    {
        const size_t keyCount = keys.size();
        // Keys with a single successor spend nothing of the value: within a
        // budget, the one they lead to is settled first. A ring of them never
        // ends a walk, and is not followed round.
        std::vector<size_t> order;
        std::vector<char> state(keyCount, 0);  // 0 unplaced, 1 placing, 2 placed
        for (size_t key = 0; key < keyCount; ++key) {
            size_t at = key;
            std::vector<size_t> chain;
            while (state[at] == 0) {
                state[at] = 1;
                chain.push_back(at);
                const Key &k = keys[at];
                if (k.successorCount != 1 || k.steps.front().successor < 0)
                    break;
                at = size_t(k.steps.front().successor);
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                order.push_back(*it);
                state[*it] = 2;
            }
        }

        // Lists of one length recur: where a step from each budget lands.
        std::vector<std::vector<int>> landing;
        auto landsIn = [&](quint64 count, size_t budget) {
            if (landing.size() <= count)
                landing.resize(count + 1);
            std::vector<int> &budgets = landing[count];
            if (budgets.empty()) {
                for (size_t from = 0; from < budgetCount; ++from)
                    budgets.push_back(budgetOf((ceilings[from + 1] - 1) / count));
            }
            return size_t(budgets[budget]);
        };

        bounds.assign(keyCount * budgetCount, unreachable);
        std::vector<char> settled(keyCount);
        for (size_t budget = 0; budget < budgetCount; ++budget) {
            const quint64 largestRest = ceilings[budget + 1] - 1;
            std::fill(settled.begin(), settled.end(), 0);
            for (size_t key : order) {
                const Key &from = keys[key];
                int best = widestEnding[budget];
                if (largestRest >= numberThreshold && !from.steps.empty()) {
                    const size_t next = landsIn(from.successorCount, budget);
                    for (const Step &step : from.steps) {
                        int rest = widestEnding[next];
                        if (step.successor >= 0) {
                            if (next == budget && !settled[size_t(step.successor)])
                                continue;  // a ring of single successors
                            rest = bounds[size_t(step.successor) * budgetCount + next];
                        }
                        best = std::max(best, step.width + rest);
                    }
                }
                bounds[key * budgetCount + budget] = best;
                settled[key] = 1;
            }
        }
    }

    // Ends here with the widest number in reach, the smallest of that width.
    void end(const NumberSteps *numbers, quint64 prefix, quint64 scale, quint64 largestRest, int width)
    {
        for (auto it = numbers->rbegin(); it != numbers->rend(); ++it) {
            if (it->second <= largestRest) {
                if (width + it->first > widest.width)
                    widest = {prefix + scale * it->second, width + it->first};
                return;
            }
        }
    }

    void visit(size_t key, quint64 prefix, quint64 scale, quint64 largestRest, int width, int singleSteps)
    {
        const Key &from = keys[key];
        if (largestRest < numberThreshold || from.steps.empty())
            return;
        // A ring of single successors spends nothing and never ends.
        singleSteps = from.successorCount == 1 ? singleSteps + 1 : 0;
        if (singleSteps > int(keys.size()))
            return;
        const size_t first = branches.size();
        for (const Step &step : from.steps) {
            if (largestRest < step.index)
                break;
            const quint64 rest = (largestRest - step.index) / from.successorCount;
            if (rest < step.leastRest)
                continue;
            const size_t budget = size_t(budgetOf(rest));
            const int after = step.successor >= 0 ? bounds[size_t(step.successor) * budgetCount + budget]
                                                  : widestEnding[budget];
            const int bound = width + step.width + after;
            if (bound > widest.width)
                branches.push_back({bound, &step, rest});
        }
        // The most promising first, so that a wide walk is found early and
        // cuts the rest.
        std::stable_sort(branches.begin() + std::ptrdiff_t(first), branches.end(),
                         [](const Branch &a, const Branch &b) { return a.bound > b.bound; });
        for (size_t i = first; i < branches.size(); ++i) {
            const Branch branch = branches[i];  // the visits below add to the list
            if (branch.bound <= widest.width)
                break;
            const Step &step = *branch.step;
            const quint64 stepPrefix = prefix + scale * step.index;
            const quint64 stepScale = scale * from.successorCount;
            const int stepWidth = width + step.width;
            end(step.numbers, stepPrefix, stepScale, branch.rest, stepWidth);
            if (step.successor >= 0)
                visit(size_t(step.successor), stepPrefix, stepScale, branch.rest, stepWidth, singleSteps);
        }
        branches.resize(first);
    }

    // The branches still open, of every visit in progress, deepest last.
    struct Branch
    {
        int bound;
        const Step *step;
        quint64 rest;
    };
    std::vector<Branch> branches;

    std::vector<Key> keys;
    std::vector<int> numberWidth;
    const NumberSteps *startNumbers;
    std::vector<quint64> ceilings;
    size_t budgetCount = 0;
    std::vector<int> widestEnding;  // per budget: the widest final number in it
    std::vector<int> bounds;        // key * budgetCount + budget
    WidestPassword widest = {0, 0};
};

} // namespace

WidestPassword widestPassword(const FragmentChain &chain, const std::function<int(QChar)> &characterWidth)
{
    QHash<QString, int> keyIndex;
    keyIndex.reserve(chain.size());
    for (auto it = chain.cbegin(); it != chain.cend(); ++it)
        keyIndex.insert(it.key(), keyIndex.size());
    const auto start = keyIndex.constFind(chainStart);
    if (start == keyIndex.cend())
        return {0, 0};

    // Passwords hold a few dozen characters, each measured once.
    std::vector<int> latinWidths(256, -1);
    QHash<QChar, int> otherWidths;
    auto widthOf = [&](QChar character) {
        if (character.unicode() < latinWidths.size()) {
            int &width = latinWidths[character.unicode()];
            if (width < 0)
                width = characterWidth(character);
            return width;
        }
        auto found = otherWidths.constFind(character);
        if (found == otherWidths.cend())
            found = otherWidths.insert(character, characterWidth(character));
        return found.value();
    };
    auto textWidth = [&](const QString &text) {
        int width = 0;
        for (QChar character : text)
            width += widthOf(character);
        return width;
    };

    std::vector<int> numberWidth(largestNumber + 1, 0);
    for (int number = 1; number <= largestNumber; ++number) {
        int width = widthOf(QLatin1Char('-'));
        for (int rest = number; rest != 0; rest /= 10)
            width += widthOf(QLatin1Char(char('0' + rest % 10)));
        numberWidth[size_t(number)] = width;
    }

    // A step with entry i of a list of n leaves v div n, and it was only
    // taken if v was 1000 or more: the number after it is at least
    // ceil((1000 - i) / n).
    // nextWider[n]: the smallest number above n that is wider than n, or 0.
    std::vector<int> nextWider(largestNumber + 1, 0);
    std::vector<int> waiting;  // numbers whose next wider one is not yet found
    for (int number = 1; number <= largestNumber; ++number) {
        while (!waiting.empty() && numberWidth[size_t(waiting.back())] < numberWidth[size_t(number)]) {
            nextWider[size_t(waiting.back())] = number;
            waiting.pop_back();
        }
        waiting.push_back(number);
    }
    std::vector<std::unique_ptr<NumberSteps>> numbersFrom(numberThreshold + 1);
    auto numbersAbove = [&](quint64 smallest) -> const NumberSteps * {
        std::unique_ptr<NumberSteps> &steps = numbersFrom[size_t(smallest)];
        if (!steps) {
            steps.reset(new NumberSteps);
            for (int number = int(smallest); number != 0 && number <= largestNumber; number = nextWider[size_t(number)])
                steps->emplace_back(numberWidth[size_t(number)], quint64(number));
        }
        return steps.get();
    };
    auto leastRestAfter = [](quint64 index, quint64 count) {
        return std::max<quint64>(1, (numberThreshold - std::min(index, numberThreshold) + count - 1) / count);
    };

    std::vector<Key> keys(size_t(keyIndex.size()));
    for (auto it = chain.cbegin(); it != chain.cend(); ++it) {
        Key &key = keys[size_t(keyIndex.value(it.key()))];
        key.successorCount = quint64(it.value().size());
        key.steps.reserve(size_t(it.value().size()));
        for (int i = 0; i < it.value().size(); ++i) {
            const QString &fragment = it.value().at(i);
            const quint64 leastRest = leastRestAfter(quint64(i), key.successorCount);
            // Every step adds width, as the bounds assume.
            key.steps.push_back({quint64(i), keyIndex.value(fragment, -1), std::max(1, textWidth(fragment)),
                                 leastRest, numbersAbove(leastRest)});
        }
    }

    const NumberSteps *startNumbers = numbersAbove(1);
    Search search(std::move(keys), std::move(numberWidth), startNumbers);
    return search.run(size_t(start.value()));
}
