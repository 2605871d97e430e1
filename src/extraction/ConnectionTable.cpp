// The connections across hierarchy and flow-connection ports, and their CONNECT pseudo-blocks.
#include "extraction/ExtractionContext.h"

void ConnectionTable::RecordConnection(const std::string& key, const std::string& localPort,
                                       const std::string& feedLocal, const std::string& feedFull,
                                       const std::string& productLocal, const std::string& productFull) {
    if (key.empty()) return;
    auto [it, created] = m_objects.try_emplace(key);
    if (created) ++m_objectCount;
    ConnectionRecord& record = it->second;
    auto merge = [](std::string& field, const std::string& value) {
        if (!value.empty()) field = value;
    };
    merge(record.key, key);
    merge(record.localPort, localPort);
    merge(record.feedLocal, feedLocal);
    merge(record.feedFull, feedFull);
    merge(record.productLocal, productLocal);
    merge(record.productFull, productFull);
}

const ConnectionRecord* ConnectionTable::Find(const std::string& key) const {
    auto it = m_objects.find(key);
    return it == m_objects.end() ? nullptr : &it->second;
}

void ConnectionTable::Clear() {
    m_objects.clear();
    m_objectCount = 0;
}

void EmitConnectionBlocks(ExtractionContext& ctx) {
    const ConnectionTable& table = ctx.state.connections;
    if (table.RecordCount() == 0) return;
    DataExtract& sink = ctx.sink;
    // Every call goes out to the client, whose handler may run another extraction on this object;
    // that one rebuilds the table. What this run gathered is sent from a copy of it.
    const std::map<std::string, ConnectionRecord> records = table.Records();
    for (const auto& [key, record] : records) {
        if (record.key.empty() || record.feedFull.empty() || record.productFull.empty()) continue;
        sink.AddBlock(record.key, "CONNECT", 1, 1, MISSING_VALUE, std::string(), 0);
        sink.SetBlockLocalName(record.key, record.localPort);
        sink.AddBlockStream(record.localPort, "FEED", record.feedFull);
        sink.SetStreamLocalName(record.feedFull, record.feedLocal);
        sink.AddBlockStream(record.localPort, "PROD", record.productFull);
        sink.SetStreamLocalName(record.productFull, record.productLocal);
    }
}
