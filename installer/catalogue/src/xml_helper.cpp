#include "catalogue/xml_helper.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_file.h"
#include "plain_xml.h"

namespace installer {

std::filesystem::path CataloguePath(const std::filesystem::path& exeDir) {
  return exeDir / "Resources" / "MenuRes.xml";
}

namespace {

// Walks the Items in order: each maker name to `onMaker`, each model row to `onRow`. An Item
// without a name keeps the maker read before it.
template <typename OnMaker, typename OnRow>
void WalkModels(const pugi::xpath_node_set& items, OnMaker&& onMaker, OnRow&& onRow) {
  // The views point into the document's own strings, so they hold while the document lives.
  // `maker` is declared outside the loop so that it carries over to an Item without a name.
  std::string_view maker;
  for (const pugi::xpath_node& item : items) {
    for (pugi::xml_attribute a : item.node().attributes()) {
      if (std::strcmp(a.name(), "name") == 0) {
        maker = a.value();
        onMaker(maker);
      }
    }
    for (pugi::xml_node model : item.node().children("ComboBoxModel")) {
      std::string_view name, folder;
      for (pugi::xml_attribute a : model.attributes()) {
        if (std::strcmp(a.name(), "name") == 0) name = a.value();
        else if (std::strcmp(a.name(), "DistrPatch") == 0) folder = a.value();
      }
      onRow(maker, name, folder);
    }
  }
}

// ModelTable from a loaded catalogue.
CatalogueResult ModelsOf(const pugi::xml_document& doc,
                         const std::function<void(const std::string&)>& addMaker) {
  CatalogueResult out;
  pugi::xpath_node_set items = doc.select_nodes("/MenuRes/ComboBoxBrend/Item");
  items.sort();
  // One walk: a second one to measure the table first costs more than the table's growth.
  WalkModels(
      items, [&](std::string_view maker) { if (addMaker) addMaker(std::string(maker)); },
      [&](std::string_view maker, std::string_view name, std::string_view folder) {
        out.table.AppendRow({maker, name, folder});
      });
  out.ok = true;
  return out;
}

// BannerTable from a loaded catalogue.
CatalogueResult BannersOf(const pugi::xml_document& doc) {
  CatalogueResult out;
  pugi::xpath_node_set lists = doc.select_nodes("/MenuRes/BannerList");
  if (lists.empty()) {
    out.error = kCatalogueInvalidText;
    return out;
  }
  lists.sort();
  pugi::xml_node list = lists.first().node();
  pugi::xml_attribute first = list.first_attribute();
  if (first && std::strcmp(first.name(), "TimeShow") == 0) out.table.AppendRow({first.value(), "", ""});
  for (pugi::xml_node banner : list.children("Banner")) {
    std::string_view row[3];
    size_t count = 0;
    for (pugi::xml_attribute a : banner.attributes())
      if (count++ < 3) row[count - 1] = a.value();
    if (count == 3) out.table.AppendRow(row, 3);
  }
  out.ok = true;
  return out;
}

// Both tables straight from the check of a plain document, as the readers above take them from
// its tree: the Items of every ComboBoxBrend under the root MenuRes, their ComboBoxModel
// children; the first BannerList under the root and its Banner children.
class TablesFromPlainDocument : public PlainEvents {
 public:
  void Start(std::string_view name, std::span<const PlainAttribute> attributes) override {
    const Kind parent = open_.empty() ? Kind::kDocument : open_.back();
    Kind kind = Kind::kOther;
    if (parent == Kind::kDocument && name == "MenuRes") {
      kind = Kind::kMenuRes;
    } else if (parent == Kind::kMenuRes && name == "ComboBoxBrend") {
      kind = Kind::kBrend;
    } else if (parent == Kind::kBrend && name == "Item") {
      for (const PlainAttribute& a : attributes) {
        if (a.name == "name") {
          maker_ = PlainAttributeValue(a.raw);
          makers_.push_back(maker_);
        }
      }
      kind = Kind::kItem;
    } else if (parent == Kind::kItem && name == "ComboBoxModel") {
      std::string_view model, folder;
      for (const PlainAttribute& a : attributes) {
        if (a.name == "name") model = Value(a, &scratch_[0]);
        else if (a.name == "DistrPatch") folder = Value(a, &scratch_[1]);
      }
      models_.table.AppendRow({maker_, model, folder});
    } else if (parent == Kind::kMenuRes && name == "BannerList" && !banners_.ok) {
      kind = Kind::kBannerList;
      banners_.ok = true;
      if (!attributes.empty() && attributes[0].name == "TimeShow")
        banners_.table.AppendRow({PlainAttributeValue(attributes[0].raw), "", ""});
    } else if (parent == Kind::kBannerList && name == "Banner" && attributes.size() == 3) {
      banners_.table.AppendRow({PlainAttributeValue(attributes[0].raw), PlainAttributeValue(attributes[1].raw),
                               PlainAttributeValue(attributes[2].raw)});
    }
    open_.push_back(kind);
  }
  void End() override { open_.pop_back(); }

  // Room for the models of a document of `bytes`, so that the table is not copied as it grows:
  // a model takes some 60 bytes of text and its row about as much. Pages never written to are
  // never taken from the system.
  void Reserve(size_t bytes) { models_.table.Reserve(bytes / 32, bytes / 32 * 3, bytes); }

  // The tables, once the document is known to be well-formed; makers go to `addMaker` first.
  CatalogueTables Finish(const std::function<void(const std::string&)>& addMaker) {
    if (addMaker)
      for (const std::string& maker : makers_) addMaker(maker);
    CatalogueTables out;
    models_.ok = true;
    if (!banners_.ok) {
      banners_ = CatalogueResult{};
      banners_.error = kCatalogueInvalidText;
    }
    out.models = std::move(models_);
    out.banners = std::move(banners_);
    return out;
  }

 private:
  enum class Kind { kDocument, kMenuRes, kBrend, kItem, kBannerList, kOther };
  // The value as written where nothing in it needs replacing (nearly always), else decoded
  // into *scratch.
  static std::string_view Value(const PlainAttribute& a, std::string* scratch) {
    if (a.asWritten) return a.raw;
    *scratch = PlainAttributeValue(a.raw);
    return *scratch;
  }
  std::string scratch_[2];
  CatalogueResult models_;
  CatalogueResult banners_;
  std::vector<Kind> open_;
  std::string maker_;
  std::vector<std::string> makers_;
};

CatalogueResult Missing() {
  CatalogueResult out;
  out.error = kCatalogueMissingText;
  return out;
}

}  // namespace

CatalogueTables ReadCatalogueTables(const std::filesystem::path& path,
                                    const std::function<void(const std::string&)>& addMaker) {
  pugi::xml_document doc;
  TablesFromPlainDocument plain;
  const CatalogueLoad load = LoadCatalogueOrPlain(
      path, doc, [&](std::string_view utf8) {
        plain.Reserve(utf8.size());
        return PlainDocumentWellFormed(utf8, &plain);
      });
  if (load == CatalogueLoad::kFailed) return {Missing(), Missing()};
  if (load == CatalogueLoad::kPlain) return plain.Finish(addMaker);
  CatalogueTables out;
  out.models = ModelsOf(doc, addMaker);
  out.banners = BannersOf(doc);
  return out;
}

CatalogueResult ReadBrendModels(const std::filesystem::path& path,
                                const std::function<void(const std::string&)>& addMaker) {
  pugi::xml_document doc;
  return LoadCatalogue(path, doc) ? ModelsOf(doc, addMaker) : Missing();
}

CatalogueResult ReadBannerList(const std::filesystem::path& path) {
  pugi::xml_document doc;
  return LoadCatalogue(path, doc) ? BannersOf(doc) : Missing();
}

}  // namespace installer
