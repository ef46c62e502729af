/*
 * Holds the CSS for the kit's header, toolbar, tabs and settings window as one text built into the
 * program. The bar, line, text, muted, hover and accent colours are read from custom properties
 * such as --kit-bar, each with a dark fallback, so an application can recolour the kit by defining
 * them and gets a complete dark look if it defines none. The fallbacks are repeated at every use,
 * so a changed default has to be changed in all of them. The class names share the kit- prefix
 * because the rules apply to the whole page, the application's own elements included.
 */
#include "desktop-kit/src/ui/kit_style.h"

namespace kit {

namespace {

// Some values depend on each other. The header's 44px appears in --kit-header-h, in its calc, in
// the shared height and as the toolbar's top; with a toolbar on the page --kit-header-h becomes 44
// + 38 = 82px. The .kit-toolbar rule must follow the shared one, since both weigh the same and the
// later wins; likewise .kit-btn.kit-icon after the general button rule. Layers rise from toolbar
// 29 and header 30 to backdrop 40 and settings window 41. That window keeps 32px free: a 400px
// wide page gives 368px, a wide one 480px.
constexpr std::string_view kStylesheet = R"css(
:root { --kit-header-h: 44px; --kit-toolbar-h: 38px; }
:root:has(.kit-toolbar) { --kit-header-h: calc(44px + var(--kit-toolbar-h)); }
.kit-header, .kit-toolbar {
  display: flex; align-items: center; justify-content: flex-end; gap: 14px;
  box-sizing: border-box; height: 44px; padding: 0 10px 0 16px;
  background: var(--kit-bar, #1a1d24); border-bottom: 1px solid var(--kit-line, #2a2f3a);
  color: var(--kit-text, #e6e8ec);
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif, 'Noto Color Emoji'; font-size: 13px; line-height: 1;
  flex-shrink: 0; position: sticky; top: 0; z-index: 30; user-select: none; -webkit-user-select: none;
}
.kit-toolbar { height: var(--kit-toolbar-h); top: 44px; z-index: 29; justify-content: flex-start; }
.kit-spacer { flex: 1; }
.kit-right { display: flex; align-items: center; gap: 4px; flex-shrink: 0; }
.kit-header .kit-btn, .kit-toolbar .kit-btn {
  display: inline-flex; align-items: center; justify-content: center; gap: 5px;
  box-sizing: border-box; height: 28px; padding: 0 10px; margin: 0;
  border: 1px solid transparent; border-radius: 6px; background: transparent;
  color: var(--kit-text, #e6e8ec); font: inherit; font-size: 12.5px; font-weight: 500;
  white-space: nowrap; text-decoration: none; cursor: pointer;
}
.kit-header .kit-btn:hover:not(:disabled), .kit-toolbar .kit-btn:hover:not(:disabled) {
  background: var(--kit-hover, rgba(255, 255, 255, 0.06)); border-color: var(--kit-line, #2a2f3a);
}
.kit-header .kit-btn:disabled, .kit-toolbar .kit-btn:disabled { opacity: 0.5; cursor: default; }
.kit-header .kit-btn.kit-on, .kit-toolbar .kit-btn.kit-on {
  color: var(--kit-accent, #6ea8fe); border-color: var(--kit-accent, #6ea8fe);
}
.kit-btn.kit-icon { width: 30px; padding: 0; }
.kit-btn.kit-icon svg {
  width: 16px; height: 16px; fill: none; stroke: currentColor; stroke-width: 1.75;
  stroke-linecap: round; stroke-linejoin: round;
}
.kit-btn.kit-model { gap: 0; }
.kit-detail {
  color: var(--kit-muted, #8a909c); font-size: 12.5px;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis; min-width: 0;
}
.kit-flag { width: 18px; height: 12px; border-radius: 2px; object-fit: cover; }
.kit-tabs { display: flex; align-items: stretch; gap: 2px; height: 100%; }
.kit-tab {
  display: inline-flex; align-items: center; height: 100%; padding: 0 10px; margin: 0;
  border: none; border-bottom: 2px solid transparent; background: transparent;
  color: var(--kit-muted, #8a909c); font: inherit; font-size: 12.5px; cursor: pointer;
}
.kit-tab:hover { color: var(--kit-text, #e6e8ec); }
.kit-tab.kit-on { color: var(--kit-text, #e6e8ec); border-bottom-color: var(--kit-accent, #6ea8fe); }
.kit-set-general { display: flex; flex-direction: column; gap: 10px; padding: 8px 0; }
.kit-set-row { display: flex; align-items: center; justify-content: space-between; gap: 12px; }
.kit-set-label { font-weight: 500; }
.kit-set-muted { color: var(--kit-muted, #8a909c); font-size: 12.5px; font-variant-numeric: tabular-nums; }
.kit-set-seg {
  display: inline-flex; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; overflow: hidden;
}
.kit-set-seg button {
  height: 28px; padding: 0 12px; margin: 0; border: none; background: transparent;
  color: var(--kit-muted, #8a909c); font: inherit; font-size: 12.5px; cursor: pointer;
}
.kit-set-seg button.kit-on { background: var(--kit-hover, rgba(255, 255, 255, 0.06)); color: var(--kit-text, #e6e8ec); }
.kit-set-backdrop { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.5); z-index: 40; }
.kit-set-window {
  position: fixed; top: 50%; left: 50%; transform: translate(-50%, -50%); z-index: 41;
  width: min(480px, calc(100vw - 32px)); max-height: calc(100vh - 32px); overflow: auto;
  background: var(--kit-bar, #1a1d24); border: 1px solid var(--kit-line, #2a2f3a); border-radius: 10px;
  color: var(--kit-text, #e6e8ec); padding: 0 16px 16px;
}
.kit-set-head {
  display: flex; align-items: center; justify-content: space-between; gap: 12px;
  height: 44px; border-bottom: 1px solid var(--kit-line, #2a2f3a); margin-bottom: 8px;
}
.kit-set-close {
  width: 28px; height: 28px; border: none; border-radius: 6px; background: transparent;
  color: var(--kit-muted, #8a909c); font-size: 18px; cursor: pointer;
}
.kit-set-close:hover { background: var(--kit-hover, rgba(255, 255, 255, 0.06)); color: var(--kit-text, #e6e8ec); }
.kit-set-actions { display: flex; justify-content: flex-end; gap: 8px; margin-top: 12px; }
.kit-set-btn {
  height: 30px; padding: 0 14px; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px;
  background: transparent; color: var(--kit-text, #e6e8ec); font: inherit; font-size: 12.5px; cursor: pointer;
}
.kit-set-btn:hover { background: var(--kit-hover, rgba(255, 255, 255, 0.06)); }
.kit-set-btn.kit-on { border-color: var(--kit-accent, #6ea8fe); color: var(--kit-accent, #6ea8fe); }
)css";

}  // namespace

// The view points at a constant that lives as long as the program, so callers may keep it without
// copying. The text starts with the line feed after the opening delimiter, which CSS ignores. It
// goes into a style element as it stands, so it must not contain a closing style tag.
std::string_view kit_stylesheet() { return kStylesheet; }

}  // namespace kit
