#pragma once

#include "combat/store/events/loot_logs.h"
#include "json/codec.h"

// The plugins' JSON forms of the black market. Written only.
//   goods: "goodsId", "itemId", "count", "tier", "currency", "originalPrice",
//          "price", "soldOut"
//   page (the "blackMarket" event): "kind", "goods" (the goods above), "refreshAt"
//   logged page: "at" (when the store recorded it), then the page's keys
namespace ky::json {

template<>
struct Codec<combat::BlackMarketGoods> {
    static void write(Writer& writer, combat::BlackMarketGoods const& goods);
};

template<>
struct Codec<combat::BlackMarketPage> {
    static void write(Writer& writer, combat::BlackMarketPage const& page);
};

template<>
struct Codec<combat::BlackMarketEvent> {
    static void write(Writer& writer, combat::BlackMarketEvent const& event);
};

}
