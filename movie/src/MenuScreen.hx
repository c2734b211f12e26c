import flash.display.DisplayObjectContainer;
import flash.display.GradientType;
import flash.display.Loader;
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.geom.Matrix;
import flash.net.URLRequest;
import flash.text.AntiAliasType;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;
import Page;

/**
	Draws one menu page on the root: title banner, sub line, up to ten rows and
	the cursor row's description, plus a layer of pictures beneath it. Every
	call redraws from its arguments; the movie keeps no page state of its own.
**/
class MenuScreen {
	// Stage is 1280x720; the panel sits at the left like the game's own menus.
	public static inline var X = 60;
	public static inline var Y = 80;
	public static inline var W = 430;
	public static inline var BANNER_H = 56;
	public static inline var SUB_H = 30;
	public static inline var ROW_H = 34;
	public static inline var MAX_ROWS = 10;
	static inline var PAD = 14;
	static inline var TOGGLE_W = 38;
	static inline var TOGGLE_H = 20;
	static inline var TITLE_SIZE = 22;
	static inline var TITLE_MIN_SIZE = 16;

	static inline var ACCENT = 0xD81B60;
	static inline var ACCENT_DARK = 0x6A1B9A;
	static inline var PANEL = 0x0B0F17;
	static inline var STRIP = 0x000000;
	static inline var TEXT = 0xF2F4F7;
	static inline var TEXT_DIM = 0xA9B2C0;
	static inline var HILITE = 0xF2F4F7;
	static inline var HILITE_TEXT = 0x10141C;
	static inline var HILITE_DIM = 0x465061;
	static inline var SWITCH_ON = 0x2EC27E;
	static inline var SWITCH_OFF = 0x4A5361;

	static var instance:MenuScreen;

	var pictures:Sprite;
	var menu:Sprite;

	/** The screen of this movie, created on first use (the game may call before main has run). **/
	public static function on(host:Dynamic):MenuScreen {
		if (instance == null)
			instance = new MenuScreen(host);
		return instance;
	}

	function new(host:DisplayObjectContainer) {
		MenuFonts.register();
		pictures = new Sprite();
		menu = new Sprite();
		menu.visible = false;
		host.addChild(pictures);
		host.addChild(menu);
	}

	public function set(title:Dynamic, search:Dynamic, counter:Dynamic, rows:Dynamic, cursor:Dynamic, description:Dynamic, searchLabel:Dynamic,
			noMatchesLabel:Dynamic):Void {
		clear(menu);
		var page = new Page(str(title), search == null ? null : str(search), str(counter), Page.parseRows(str(rows), MAX_ROWS), toInt(cursor),
			str(description), str(searchLabel), str(noMatchesLabel));
		var y = drawBanner(page.title, Y);
		y = drawSubLine(page, y);
		y = drawRows(page, y);
		drawDescription(page.description, y);
		menu.visible = true;
		pictures.visible = true;
	}

	/** Hides the menu and the pictures; the next set shows them again. **/
	public function hide():Void {
		menu.visible = false;
		pictures.visible = false;
	}

	/** Replaces all pictures: one "path\tx\ty\twidth\theight" line each. **/
	public function images(list:Dynamic):Void {
		while (pictures.numChildren > 0) {
			var old = pictures.removeChildAt(0);
			if (Std.isOfType(old, Loader)) {
				var loader:Loader = cast old;
				try {
					loader.close();
				} catch (e:Dynamic) {}
				try {
					loader.unload();
				} catch (e:Dynamic) {}
			}
		}
		for (picture in Page.parseImages(str(list)))
			pictures.addChild(load(picture));
		pictures.visible = true;
	}

	function load(p:Picture):Loader {
		var loader = new Loader();
		loader.x = p.x;
		loader.y = p.y;
		var info = loader.contentLoaderInfo;
		info.addEventListener(Event.INIT, function(_) {
			// A size of zero or less keeps the picture's own size on that axis.
			if (p.width > 0 && loader.width > 0)
				loader.width = p.width;
			if (p.height > 0 && loader.height > 0)
				loader.height = p.height;
		});
		// A picture that can't be read is simply not shown.
		info.addEventListener(IOErrorEvent.IO_ERROR, function(_) {});
		try {
			loader.load(new URLRequest(p.path));
		} catch (e:Dynamic) {}
		return loader;
	}

	function drawBanner(title:String, y:Float):Float {
		var band = new Shape();
		var m = new Matrix();
		m.createGradientBox(W, BANNER_H, 0, X, y);
		band.graphics.beginGradientFill(GradientType.LINEAR, [ACCENT, ACCENT_DARK], [0.96, 0.96], [0, 255], m);
		band.graphics.drawRect(X, y, W, BANNER_H);
		band.graphics.endFill();
		menu.addChild(band);
		// A title that carries state (the NPC page's slots) is set smaller before it is cut.
		var t = label(title, TITLE_SIZE, TEXT, true);
		shrink(t, W - 2 * PAD, TITLE_MIN_SIZE);
		fit(t, W - 2 * PAD);
		t.x = X + PAD;
		t.y = y + (BANNER_H - t.height) / 2;
		menu.addChild(t);
		return y + BANNER_H;
	}

	function drawSubLine(page:Page, y:Float):Float {
		fill(STRIP, 0.9, X, y, W, SUB_H);
		if (page.search != null) {
			var name = label(page.searchLabel, 14, TEXT_DIM, false);
			name.x = X + PAD;
			name.y = y + (SUB_H - name.height) / 2;
			menu.addChild(name);
			var left = name.x + name.width + 6;
			var typed = label(page.search, 14, TEXT, false);
			fitEnd(typed, X + W - PAD - 4 - left);
			typed.x = left;
			typed.y = name.y;
			menu.addChild(typed);
			// The caret marks where typing goes.
			fill(TEXT, 0.9, typed.x + typed.width, y + 7, 2, SUB_H - 14);
		} else {
			var count = label(page.counter, 14, TEXT_DIM, false);
			count.x = X + W - PAD - count.width;
			count.y = y + (SUB_H - count.height) / 2;
			menu.addChild(count);
		}
		return y + SUB_H;
	}

	function drawRows(page:Page, y:Float):Float {
		var rows = page.rows;
		var empty = rows.length == 0;
		if (empty && page.search == null)
			return y;
		var height = (empty ? 1 : rows.length) * ROW_H;
		fill(PANEL, 0.82, X, y, W, height);
		if (empty) {
			var none = label(page.noMatchesLabel, 15, TEXT_DIM, false);
			fit(none, W - 2 * PAD);
			none.x = X + (W - none.width) / 2;
			none.y = y + (ROW_H - none.height) / 2;
			menu.addChild(none);
			return y + height;
		}
		for (i in 0...rows.length)
			drawRow(rows[i], i == page.cursor, i, y + i * ROW_H);
		return y + height;
	}

	function drawRow(row:Row, selected:Bool, index:Int, y:Float):Void {
		if (selected) {
			fill(HILITE, 1, X, y, W, ROW_H);
			fill(ACCENT, 1, X, y, 4, ROW_H);
		} else if (index > 0) {
			fill(0xFFFFFF, 0.07, X + PAD, y, W - 2 * PAD, 1);
		}
		var ink = selected ? HILITE_TEXT : TEXT;
		var dim = selected ? HILITE_DIM : TEXT_DIM;
		var right:Float = X + W - PAD;
		switch (row.kind) {
			case Switch(on):
				drawToggle(on, right - TOGGLE_W, y + (ROW_H - TOGGLE_H) / 2);
				right -= TOGGLE_W + 10;
			case Submenu:
				var mark = label("›", 26, dim, true);
				mark.x = right - mark.width + 2;
				mark.y = y + (ROW_H - mark.height) / 2 - 1;
				menu.addChild(mark);
				right -= mark.width + 2;
			case Action:
		}
		if (row.value != "") {
			var value = label(row.value, 15, dim, false);
			fit(value, W * 0.45);
			value.x = right - value.width;
			value.y = y + (ROW_H - value.height) / 2;
			menu.addChild(value);
			right = value.x - 10;
		}
		var name = label(row.label, 16, ink, selected);
		fit(name, right - (X + PAD));
		name.x = X + PAD;
		name.y = y + (ROW_H - name.height) / 2;
		menu.addChild(name);
	}

	function drawToggle(on:Bool, x:Float, y:Float):Void {
		var s = new Shape();
		var g = s.graphics;
		g.beginFill(on ? SWITCH_ON : SWITCH_OFF, 1);
		g.drawRoundRect(x, y, TOGGLE_W, TOGGLE_H, TOGGLE_H, TOGGLE_H);
		g.endFill();
		var r = TOGGLE_H / 2 - 3;
		g.beginFill(on ? 0xFFFFFF : 0xC3C9D2, 1);
		g.drawCircle(on ? x + TOGGLE_W - TOGGLE_H / 2 : x + TOGGLE_H / 2, y + TOGGLE_H / 2, r);
		g.endFill();
		menu.addChild(s);
	}

	function drawDescription(text:String, y:Float):Void {
		if (text == "")
			return;
		var t = label("", 14, 0xD5DBE3, false);
		var format = t.defaultTextFormat;
		format.leading = 3;
		t.defaultTextFormat = format;
		t.wordWrap = true;
		t.multiline = true;
		t.width = W - 2 * PAD;
		t.text = text;
		t.setTextFormat(format);
		fill(STRIP, 0.88, X, y, W, t.height + 16);
		fill(ACCENT, 1, X, y, W, 2);
		t.x = X + PAD;
		t.y = y + 9;
		menu.addChild(t);
	}

	function fill(color:Int, alpha:Float, x:Float, y:Float, w:Float, h:Float):Void {
		var s = new Shape();
		s.graphics.beginFill(color, alpha);
		s.graphics.drawRect(x, y, w, h);
		s.graphics.endFill();
		menu.addChild(s);
	}

	static function label(text:String, size:Int, color:Int, bold:Bool):TextField {
		var t = new TextField();
		t.defaultTextFormat = new TextFormat(bold ? "MenuFontBold" : "MenuFont", size, color);
		t.embedFonts = true;
		t.selectable = false;
		t.mouseEnabled = false;
		t.antiAliasType = AntiAliasType.ADVANCED;
		t.autoSize = TextFieldAutoSize.LEFT;
		t.text = text;
		return t;
	}

	/** Sets the field's text one size smaller at a time, down to min, until it fits. **/
	static function shrink(t:TextField, max:Float, min:Int):Void {
		// The default format too: a later cut sets the text anew.
		var format = t.defaultTextFormat;
		var size = Std.int(format.size);
		while (t.width > max && size > min) {
			format.size = --size;
			t.defaultTextFormat = format;
			t.setTextFormat(format);
		}
	}

	/** Cuts the end off with "…" until the field fits. **/
	static function fit(t:TextField, max:Float):Void {
		if (t.width <= max)
			return;
		var full = t.text;
		var lo = 0, hi = full.length;
		while (lo < hi) {
			var mid = (lo + hi + 1) >> 1;
			t.text = full.substr(0, mid) + "…";
			if (t.width <= max) lo = mid else hi = mid - 1;
		}
		t.text = full.substr(0, lo) + "…";
	}

	/** Cuts the start off instead, so the end of a long search stays visible. **/
	static function fitEnd(t:TextField, max:Float):Void {
		if (t.width <= max)
			return;
		var full = t.text;
		var lo = 0, hi = full.length;
		while (lo < hi) {
			var mid = (lo + hi + 1) >> 1;
			t.text = "…" + full.substr(full.length - mid);
			if (t.width <= max) lo = mid else hi = mid - 1;
		}
		t.text = "…" + full.substr(full.length - lo);
	}

	static function clear(s:Sprite):Void {
		s.graphics.clear();
		while (s.numChildren > 0)
			s.removeChildAt(0);
	}

	static function str(v:Dynamic):String {
		return v == null ? "" : Std.string(v);
	}

	static function toInt(v:Dynamic):Int {
		if (v == null)
			return -1;
		var f:Float = Std.parseFloat(Std.string(v));
		return Math.isNaN(f) ? -1 : Std.int(f);
	}
}
