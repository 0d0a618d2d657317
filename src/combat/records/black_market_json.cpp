/*
 * Writes black market goods, pages and logged pages to the Writer key by key, in a fixed order. A
 * page and a logged page share one helper for their common members, so both forms stay alike.
 */
#include "combat/records/black_market_json.h"

namespace ky::json {

void Codec<combat::BlackMarketGoods>::write(Writer& writer, combat::BlackMarketGoods const& goods)
{
    writer.raw("{\"goodsId\":");
    writer.unsigned_integer(goods.goods_id);
    writer.next_key("itemId");
    writer.unsigned_integer(goods.item_id);
    writer.next_key("count");
    writer.unsigned_integer(goods.count);
    writer.next_key("tier");
    writer.unsigned_integer(goods.tier);
    writer.next_key("currency");
    writer.unsigned_integer(goods.currency);
    writer.next_key("originalPrice");
    writer.unsigned_integer(goods.original_price);
    writer.next_key("price");
    writer.unsigned_integer(goods.price);
    writer.next_key("soldOut");
    writer.boolean(goods.sold_out);
    writer.raw('}');
}

namespace {

// The page's members after the opening brace.
void write_page_members(Writer& writer, combat::BlackMarketPage const& page)
{
    // The first key is written by hand because next_key puts a comma before its key, which would
    // be invalid right after an opening brace. The caller therefore supplies whatever must precede
    // "kind".
    writer.string("kind");
    writer.raw(':');
    writer.unsigned_integer(page.kind);
    writer.next_key("goods");
    Codec<std::vector<combat::BlackMarketGoods>>::write(writer, page.goods);
    writer.next_key("refreshAt");
    writer.integer(page.refresh_at);
}

}

void Codec<combat::BlackMarketPage>::write(Writer& writer, combat::BlackMarketPage const& page)
{
    writer.raw('{');
    write_page_members(writer, page);
    writer.raw('}');
}

void Codec<combat::BlackMarketEvent>::write(Writer& writer, combat::BlackMarketEvent const& event)
{
    writer.raw("{\"at\":");
    writer.integer(event.at);
    // The shared members start without a comma, so it is added here: {"at":5,"kind":1, and so on.
    writer.raw(',');
    write_page_members(writer, event.page);
    writer.raw('}');
}

}
