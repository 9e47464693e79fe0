#include "catalogue/xml_helper.h"

#include <cstring>
#include <string_view>

#include "catalogue_file.h"

namespace installer {

std::filesystem::path CataloguePath(const std::filesystem::path& exeDir) {
  return exeDir / "Resources" / "MenuRes.xml";
}

namespace {

// Walks the Items in order: each maker name to `onMaker`, each model row to `onRow`. An Item
// without a name keeps the maker read before it.
template <typename OnMaker, typename OnRow>
void WalkModels(const pugi::xpath_node_set& items, OnMaker&& onMaker, OnRow&& onRow) {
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

CatalogueResult Missing() {
  CatalogueResult out;
  out.error = kCatalogueMissingText;
  return out;
}

}  // namespace

CatalogueTables ReadCatalogueTables(const std::filesystem::path& path,
                                    const std::function<void(const std::string&)>& addMaker) {
  pugi::xml_document doc;
  if (!LoadCatalogue(path, doc)) return {Missing(), Missing()};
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
