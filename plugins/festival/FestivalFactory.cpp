/*
 * Fetches the offered festival packs with one blocking request and turns the JSON objects of the
 * reply into category records. Keys are first renamed through a fixed map, then an entry whose
 * database name fails the file name check is dropped before a record is made. A failed exchange or
 * an unreadable reply ends early with an empty list and reached set to false, whereas an empty
 * array counts as a catalogue that was reached.
 */
#include "plugins/festival/FestivalFactory.h"

#include "Library/CalendarLib/FestivalRecords.h"
#include "Library/CalendarLib/PropertyReflection.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ServerHosts.h"

#include <optional>
#include <string>

namespace daymark {

namespace {

constexpr std::string_view kPackSuffix = ".sqlite";

// The catalogue's objects, or none when the body is not a JSON array of
// objects.
std::optional<ValueArray> catalogueObjects(const Bytes& body)
{
    auto parsed = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed || !parsed->isArray())
        return std::nullopt;
    // A single entry of another kind refuses the whole reply. This is what lets fetchCatalogue
    // dereference the dictionary of each entry without testing it.
    for (const auto& entry : *parsed->array()) {
        if (!entry.isDictionary())
            return std::nullopt;
    }
    return *parsed->array();
}

}

ValueDictionary FestivalFactory::keyMap()
{
    return ValueDictionary {
        { "name", Value("name") },
        { "db", Value("databaseName") },
        { "dburl", Value("url") },
        { "version", Value("version") },
        { "lable", Value("label") },
    };
}

// The strict size comparison refuses the bare suffix: ".sqlite" has 7 characters, so a name needs
// at least 8. Two dots are refused anywhere, which also rules out "a..sqlite". A NUL is refused
// because C string functions would end the name there.
bool FestivalFactory::isPackFileName(std::string_view name)
{
    return name.size() > kPackSuffix.size() && name.ends_with(kPackSuffix) && name.find('/') == std::string_view::npos
        && name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<std::shared_ptr<FestivalCategory>> FestivalFactory::listAllAvailableFestivals()
{
    return fetchCatalogue().festivals;
}

FestivalFactory::Catalogue FestivalFactory::fetchCatalogue()
{
    Catalogue catalogue;
    // No User-Agent or Authorization of the system's own: the catalogue is
    // public and asks for nobody.
    const NSURLRequest request = NSURLRequest::requestWithURL(
        NSURL::URLWithString(ServerHosts::shared().url(ServerHosts::download, kCataloguePath)),
        NSURLRequestReloadIgnoringLocalCacheData, 60.0);
    std::optional<NSHTTPURLResponse> response;
    std::optional<NSError> error;
    const auto body = NSURLConnection::sendSynchronousRequest(request, &response, &error);
    if (!body || error) {
        catalogue.reached = false;
        catalogue.transportKey = error ? transportFailureKey(*error) : nullptr;
        return catalogue;
    }
    const auto objects = catalogueObjects(*body);
    if (!objects) {
        catalogue.reached = false;
        return catalogue;
    }

    const ValueDictionary map = keyMap();
    std::vector<std::shared_ptr<FestivalCategory>>& festivals = catalogue.festivals;
    for (const auto& object : *objects) {
        ValueDictionary fields;
        // Keys outside the map are ignored, so the reply can fill only the five mapped fields:
        // "dburl" arrives as url, while a key such as "ID" has no effect.
        for (const auto& [key, value] : *object.dictionary()) {
            NSLog("key : %@", key);
            if (auto field = map.find(key); field != map.end())
                fields[field->second.stringValue()] = value;
        }
        const auto databaseName = fields.find("databaseName");
        // Tested under the renamed key, after the whole object has been read. A missing name or
        // one that is not text drops this entry alone, and the rest of the catalogue still loads.
        if (databaseName == fields.end() || !databaseName->second.text()
            || !isPackFileName(*databaseName->second.text())) {
            NSLog("festival catalogue: entry without a pack file name left out");
            continue;
        }
        festivals.push_back(initWithProperties<FestivalCategory>(Value(std::move(fields))));
    }
    return catalogue;
}

}
