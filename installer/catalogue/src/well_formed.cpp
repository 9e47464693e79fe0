#include "well_formed.h"

#include "plain_xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace installer {
namespace {

// Nothing is ever fetched for the catalogue, from the network or the disk.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

struct FreeDoc {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct FreeContext {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using Doc = std::unique_ptr<xmlDoc, FreeDoc>;

void DeclaresExternal(void* payload, void* found, const xmlChar*) {
  auto* entity = static_cast<xmlEntity*>(payload);
  if (entity->etype != XML_INTERNAL_GENERAL_ENTITY && entity->etype != XML_INTERNAL_PARAMETER_ENTITY &&
      entity->etype != XML_INTERNAL_PREDEFINED_ENTITY)
    *static_cast<bool*>(found) = true;
}

// What the entity references of one document may expand to, all together: a few times the file,
// so that a catalogue of some hundred kilobytes never grows into gigabytes, and parsing stays
// linear in the file whatever it declares.
constexpr size_t kExpansionPerFileByte = 4;
constexpr size_t kExpansionFloor = size_t{1} << 20;
// As deep as libxml2 itself nests entities.
constexpr int kEntityNesting = 40;
constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

size_t SaturatingAdd(size_t a, size_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }

// Charges every reference in the document's own text (entity depth 0) with the whole text its
// entity expands to, nested references included; what libxml2 does for a reference, building
// or checking, is bounded by that. Lives in the parser context's _private.
class ExpansionBudget {
 public:
  explicit ExpansionBudget(size_t fileBytes)
      : left_(SaturatingAdd(kExpansionFloor, fileBytes > kUnbounded / kExpansionPerFileByte
                                                 ? kUnbounded
                                                 : fileBytes * kExpansionPerFileByte)) {}

  bool exceeded() const { return exceeded_; }

  // False once the references so far expand to more than the budget.
  bool Charge(xmlDoc* doc, xmlEntity* entity) { return Take(ExpandedSize(doc, entity, 0)); }
  // A parameter entity is parsed anew at each reference, nested ones included, each of which
  // comes here: its own text is what one reference costs.
  bool ChargeParameter(xmlEntity* entity) {
    return Take(entity->content == nullptr ? 0 : std::strlen(reinterpret_cast<const char*>(entity->content)));
  }

 private:
  bool Take(size_t size) {
    if (size > left_) exceeded_ = true;
    else left_ -= size;
    return !exceeded_;
  }

  // The length of the entity's text with every reference in it replaced; kUnbounded for nesting
  // deeper than libxml2 allows (a loop included).
  size_t ExpandedSize(xmlDoc* doc, xmlEntity* entity, int depth) {
    if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return 1;
    if (entity->content == nullptr) return 0;
    if (auto known = sizes_.find(entity); known != sizes_.end()) return known->second;
    if (depth > kEntityNesting) return kUnbounded;
    const char* text = reinterpret_cast<const char*>(entity->content);
    const size_t length = std::strlen(text);
    size_t size = 0;
    for (size_t at = 0; at < length && size != kUnbounded;) {
      const char* amp = static_cast<const char*>(std::memchr(text + at, '&', length - at));
      const size_t end = amp == nullptr ? length : static_cast<size_t>(amp - text);
      size = SaturatingAdd(size, end - at);
      at = end;
      if (amp == nullptr) break;
      // The name ends before the next delimiter at the latest, so the scan stays linear.
      const size_t nameEnd = at + 1 + std::strcspn(amp + 1, "&;<>\"'% \t\r\n");
      xmlEntity* inner = nullptr;
      if (amp[1] != '#' && text[nameEnd] == ';') {
        std::string name(amp + 1, text + nameEnd);
        inner = xmlGetDocEntity(doc, reinterpret_cast<const xmlChar*>(name.c_str()));  // predefined ones too
      }
      if (inner != nullptr) {
        size = SaturatingAdd(size, ExpandedSize(doc, inner, depth + 1));
        at = nameEnd + 1;
      } else {
        size = SaturatingAdd(size, 1);  // a character reference or a lone "&": its own text
        at += 1;
      }
    }
    sizes_.emplace(entity, size);
    return size;
  }

  size_t left_;
  bool exceeded_ = false;
  std::unordered_map<const xmlEntity*, size_t> sizes_;
};

// libxml2 looks up every reference to a general entity here, in the document's text and in
// entity texts; the budget takes those of the document's own text.
xmlEntity* ChargedGetEntity(void* context, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  xmlEntity* entity = xmlSAX2GetEntity(context, name);
  auto* budget = static_cast<ExpansionBudget*>(ctxt->_private);
  if (entity != nullptr && budget != nullptr && ctxt->depth == 0 && !budget->Charge(ctxt->myDoc, entity)) {
    xmlStopParser(ctxt);
    return nullptr;
  }
  return entity;
}

xmlEntity* ChargedGetParameterEntity(void* context, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  xmlEntity* entity = xmlSAX2GetParameterEntity(context, name);
  auto* budget = static_cast<ExpansionBudget*>(ctxt->_private);
  if (entity != nullptr && budget != nullptr && !budget->ChargeParameter(entity)) {
    xmlStopParser(ctxt);
    return nullptr;
  }
  return entity;
}

enum class Build { DeclarationsOnly, WholeTree };

// The document, or nothing when it is not well-formed. DeclarationsOnly keeps the document
// type (and so the entities it declares) but makes no node of elements, text or comments:
// every check of the parser still runs, and a large catalogue costs no tree.
Doc Parse(std::string_view bytes, bool utf8, int options, Build build) {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
    // Depth is no fault of a catalogue: the readers skip what they do not know, however deep.
    // (libxml2 parses and frees without recursion; its entity limits stay, unlike with
    // XML_PARSE_HUGE.)
    xmlParserMaxDepth = 1u << 24;
  });
  std::unique_ptr<xmlParserCtxt, FreeContext> ctxt(xmlNewParserCtxt());
  if (!ctxt || ctxt->sax == nullptr) return nullptr;
  ExpansionBudget budget(bytes.size());
  ctxt->_private = &budget;
  ctxt->sax->getEntity = ChargedGetEntity;
  ctxt->sax->getParameterEntity = ChargedGetParameterEntity;
  if (build == Build::DeclarationsOnly) {
    xmlSAXHandler* sax = ctxt->sax;
    sax->startElementNs = nullptr;
    sax->endElementNs = nullptr;
    sax->startElement = nullptr;
    sax->endElement = nullptr;
    sax->characters = nullptr;
    sax->ignorableWhitespace = nullptr;
    sax->cdataBlock = nullptr;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->reference = nullptr;
  }
  Doc doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                            utf8 ? "UTF-8" : nullptr,
                            options | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !ctxt->wellFormed || budget.exceeded()) return nullptr;
  if (build == Build::WholeTree && xmlDocGetRootElement(doc.get()) == nullptr) return nullptr;
  return doc;
}

}  // namespace

std::optional<std::string> CheckWellFormed(std::string_view bytes, bool utf8) {
  if (utf8 && PlainDocumentWellFormed(bytes)) return std::string();
  return CheckWellFormedByParser(bytes, utf8);
}

std::optional<std::string> CheckWellFormedByParser(std::string_view bytes, bool utf8) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  Doc doc = Parse(bytes, utf8, 0, Build::DeclarationsOnly);
  if (!doc) return std::nullopt;
  xmlDtd* dtd = doc->intSubset;
  if (dtd == nullptr || (dtd->entities == nullptr && dtd->pentities == nullptr)) return std::string();
  bool external = dtd->ExternalID != nullptr || dtd->SystemID != nullptr;
  if (dtd->entities != nullptr) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), DeclaresExternal, &external);
  if (dtd->pentities != nullptr) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), DeclaresExternal, &external);
  if (external) return std::nullopt;

  // The declared entities replaced, the declarations dropped: pugixml reads plain text then.
  Doc expanded = Parse(bytes, utf8, XML_PARSE_NOENT, Build::WholeTree);
  if (!expanded) return std::nullopt;
  if (xmlDtd* subset = expanded->intSubset) {
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(subset));
    expanded->intSubset = nullptr;
    xmlFreeDtd(subset);
  }
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(expanded.get(), &text, &size, "UTF-8");
  if (text == nullptr) return std::nullopt;
  std::string result(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return result;
}

}  // namespace installer
