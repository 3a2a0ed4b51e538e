/*
 * Picks the name a game file gets in the published tree, trying archive names from shortest to
 * longest until one may carry these contents.
 */
#include "tools/publisher/archive_naming.h"

#include "tools/publisher/publish_error.h"
#include "tools/publisher/publish_names.h"

namespace publisher {

std::string targetFor(const std::string& relative, Form form, const std::string& md5,
                      const std::map<std::string, PublishState::Held>& held, const std::set<std::string>& taken,
                      bool firstPublish) {
    if (form == Form::AsIs) return relative;
    const std::string plain = relative + ".zip";
    for (const std::string& candidate :
         {plain, relative + "." + md5.substr(0, 16) + ".zip", relative + "." + md5 + ".zip"}) {
        if (taken.count(caseKey(candidate))) continue;
        auto holding = held.find(candidate);
        // A held name serves again only for an archive of the same MD5. A name not held is free
        // when it carries the digest, the plain one only on a first publish.
        if (holding != held.end() ? holding->second.archive && holding->second.md5 == md5
                                  : candidate != plain || firstPublish)
            return candidate;
    }
    throw PublishError("no archive name is free for '" + relative + "'");
}

}  // namespace publisher
