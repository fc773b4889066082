/*
 * Serializes a PictureNode tree and the report's facts into the single JSON text that the page's
 * script reads. pageData writes the facts first. appendNode then walks the tree depth first,
 * writing each node's children in their stored order and passing every name through displayPath
 * and scriptJsonString.
 */
#include "scanreport/page_data.h"

#include "scanreport/text_forms.h"

namespace {

void appendNumbers(std::string &out, const std::vector<std::uint64_t> &numbers) {
    out += '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(numbers[i]);
    }
    out += ']';
}

// How many ages a file is old for: the ages whose old bytes are all of it.
std::size_t ageClass(const PictureNode &file) {
    std::size_t old = 0;
    // Recovers the class a file was stored with, because its old_bytes equal its bytes for each
    // age it is old for and are zero after that. With days {30,90,365}, a class-2 file has
    // old_bytes {b,b,0} and gives 2. A file of zero bytes gives 0.
    while (old < file.old_bytes.size() && file.old_bytes[old] == file.bytes && file.bytes > 0) {
        ++old;
    }
    return old;
}

void appendNode(std::string &out, const PictureNode &node) {
    // Indexed by PictureNode::Kind in its declared order: directory, file, other, scan.
    static const char *const kKinds[] = {"d", "f", "o", "s"};
    out += "{\"n\":" + scriptJsonString(displayPath(node.name)) + ",\"k\":\"" + kKinds[node.kind] +
           "\",\"b\":" + std::to_string(node.bytes);
    if (node.kind != PictureNode::kFile) out += ",\"e\":" + std::to_string(node.entries);
    if (node.kind == PictureNode::kOther) out += ",\"h\":" + std::to_string(node.hidden);
    out += ",\"a\":";
    if (node.kind == PictureNode::kFile) {
        out += std::to_string(ageClass(node));
    } else {
        // A non-file's array starts with its aged file bytes, followed by the bytes old for each
        // age, so it is one longer than days.
        std::vector<std::uint64_t> ages = {node.file_bytes};
        ages.insert(ages.end(), node.old_bytes.begin(), node.old_bytes.end());
        appendNumbers(out, ages);
    }
    if (node.marks != 0) out += ",\"m\":" + scriptJsonString(markLetters(node.marks));
    if (!node.children.empty()) {
        out += ",\"c\":[";
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            if (i > 0) out += ',';
            appendNode(out, node.children[i]);
        }
        out += ']';
    }
    out += '}';
}

std::size_t nodesIn(const PictureNode &node) {
    std::size_t nodes = 1;
    for (const PictureNode &child : node.children) nodes += nodesIn(child);
    return nodes;
}

}  // namespace

std::string markLetters(unsigned marks) {
    std::string letters;
    if (marks & kMarkNotRead) letters += '!';
    if (marks & kMarkPattern) letters += '<';
    if (marks & kMarkOtherFileSystem) letters += '>';
    if (marks & kMarkErrorBelow) letters += '.';
    return letters;
}

std::string pageData(const PictureNode &root, const PageFacts &facts) {
    std::string out;
    // Room for a node of a long name at once: a page's data is its largest part.
    out.reserve(nodesIn(root) * (160 + 24 * facts.days.size()));
    out += "{\"levels\":" + std::to_string(facts.levels) + ",\"days\":[";
    for (std::size_t i = 0; i < facts.days.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(facts.days[i]);
    }
    out += "],\"reference\":" + scriptJsonString(facts.reference_day) +
           ",\"agesExact\":" + (facts.ages_exact ? "true" : "false") +
           ",\"kept\":" + std::to_string(facts.kept) + ",\"budget\":" +
           std::to_string(facts.budget) + ",\"entries\":" + std::to_string(facts.entries) +
           ",\"root\":";
    appendNode(out, root);
    return out + "}";
}
