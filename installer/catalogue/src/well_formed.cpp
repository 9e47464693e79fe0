#include "well_formed.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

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
  if (!doc || !ctxt->wellFormed) return nullptr;
  if (build == Build::WholeTree && xmlDocGetRootElement(doc.get()) == nullptr) return nullptr;
  return doc;
}

}  // namespace

std::optional<std::string> CheckWellFormed(std::string_view bytes, bool utf8) {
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
