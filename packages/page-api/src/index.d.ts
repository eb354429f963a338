// The wrappers' types. Every call's arguments and answer come from the
// generated CommandMap and OperationMap (dist/api.d.ts, made from api.json):
// a wrapper that names an operation the host does not serve does not compile.
import type {
  CommandMap, Directory, EmitTarget, HostEventMap, MenuEntry, MenuKind, MenuOptions, Monitor,
  OperationMap, Position, Rid, Size, Theme, TrayIcon, TrayOptions, WebviewInfo,
} from '../dist/api.js';

export type * from '../dist/api.js';

// Every name `invoke` takes. A UI may add commands of its own host build:
// declare module '@tessaly/page-api' { interface CallMap {
//   my_command: { args: { ... }; answer: ... } } }.
export interface CallMap extends CommandMap, OperationMap {}
export type CallName = keyof CallMap;
export type Args<N extends CallName> = CallMap[N]['args'];
export type Answer<N extends CallName> = CallMap[N]['answer'];

// A call without arguments may still be given an (ignored) object; a call
// whose arguments are all optional may leave them out.
type ArgsParameter<A> = [A] extends [void] ? [args?: Record<string, never>]
  : {} extends A ? [args?: A] : [args: A];

// An error the host answers: always a plain string.
export type HostError = string;

export declare const HOST_NOT_AVAILABLE: string;
export declare function invoke<N extends CallName>(name: N, ...args: ArgsParameter<Args<N>>): Promise<Answer<N>>;
export declare function isHost(): boolean;

export declare const errors: {
  readonly notFound: (name: string) => string;
  readonly notAllowed: (name: string) => string;
  readonly argument: (name: string, key: string, reason: string) => string;
  readonly missingKey: (name: string, key: string) => string;
  readonly bytesPayload: (name: string, key: string) => string;
  readonly windowClosing: (name: string) => string;
  readonly scanCancelled: 'Scan error: cancelled';
  readonly cleanCancelled: 'Clean error: cancelled';
  readonly eventNameEmpty: string;
  readonly eventNameCharacters: (event: string) => string;
  readonly eventNameReserved: (event: string) => string;
};
export declare function isCancelled(error: unknown): error is 'Scan error: cancelled' | 'Clean error: cancelled';

type Call<N extends CallName> = Promise<Answer<N>>;

export declare const window: {
  readonly startDragging: () => Call<'window.start_dragging'>;
  readonly minimize: () => Call<'window.minimize'>;
  readonly maximize: () => Call<'window.maximize'>;
  readonly unmaximize: () => Call<'window.unmaximize'>;
  readonly toggleMaximize: () => Call<'window.toggle_maximize'>;
  readonly close: () => Call<'window.close'>;
  readonly setFocus: () => Call<'window.set_focus'>;
  readonly getAllWindows: () => Call<'window.get_all_windows'>;
  readonly title: () => Call<'window.title'>;
  readonly theme: () => Call<'window.theme'>;
  readonly scaleFactor: () => Call<'window.scale_factor'>;
  readonly innerPosition: () => Call<'window.inner_position'>;
  readonly outerPosition: () => Call<'window.outer_position'>;
  readonly innerSize: () => Call<'window.inner_size'>;
  readonly outerSize: () => Call<'window.outer_size'>;
  readonly isFullscreen: () => Call<'window.is_fullscreen'>;
  readonly isMinimized: () => Call<'window.is_minimized'>;
  readonly isMaximized: () => Call<'window.is_maximized'>;
  readonly isFocused: () => Call<'window.is_focused'>;
  readonly isDecorated: () => Call<'window.is_decorated'>;
  readonly isResizable: () => Call<'window.is_resizable'>;
  readonly isMaximizable: () => Call<'window.is_maximizable'>;
  readonly isMinimizable: () => Call<'window.is_minimizable'>;
  readonly isClosable: () => Call<'window.is_closable'>;
  readonly isVisible: () => Call<'window.is_visible'>;
  readonly isEnabled: () => Call<'window.is_enabled'>;
  readonly isAlwaysOnTop: () => Call<'window.is_always_on_top'>;
  readonly currentMonitor: () => Call<'window.current_monitor'>;
  readonly primaryMonitor: () => Call<'window.primary_monitor'>;
  readonly availableMonitors: () => Call<'window.available_monitors'>;
  readonly monitorFromPoint: (x: number, y: number) => Call<'window.monitor_from_point'>;
  readonly cursorPosition: () => Call<'window.cursor_position'>;
};

export declare const webview: {
  readonly getAllWebviews: () => Call<'webview.get_all_webviews'>;
  readonly position: () => Call<'webview.webview_position'>;
  readonly size: () => Call<'webview.webview_size'>;
  readonly toggleDevtools: () => Call<'webview.internal_toggle_devtools'>;
};

// What a listener gets. `fromHost` is true only for events the host raised.
export interface Event<P> {
  event: string;
  id: number;
  payload: P;
  fromHost: boolean;
}
// The payload of the event `E`: the host's events are typed, a page's own
// events carry whatever the page emitted.
export type PayloadOf<E extends string> = E extends keyof HostEventMap ? HostEventMap[E] : unknown;
export type EventHandler<P> = (event: Event<P>) => void;
// Stops listening.
export type UnlistenFn = () => Promise<null | void>;

export declare const event: {
  readonly listen: <E extends string>(event: E, handler: EventHandler<PayloadOf<E>>) => Promise<UnlistenFn>;
  readonly emit: (event: string, payload?: unknown) => Call<'event.emit'>;
  readonly emitTo: (target: EmitTarget, event: string, payload?: unknown) => Call<'event.emit_to'>;
};

export declare const opener: {
  readonly openUrl: (url: string) => Call<'opener.open_url'>;
  readonly revealItemInDir: (path: string) => Call<'opener.reveal_item_in_dir'>;
};

export declare const app: {
  readonly getName: () => Call<'app.name'>;
  readonly getVersion: () => Call<'app.version'>;
  readonly getIdentifier: () => Call<'app.identifier'>;
  readonly getShellVersion: () => Call<'app.shell_version'>;
  readonly getBundleType: () => Call<'app.bundle_type'>;
  readonly supportsMultipleWindows: () => Call<'app.supports_multiple_windows'>;
  readonly listen: (event: string, handler: EventHandler<unknown>) => Promise<UnlistenFn>;
};

export declare const path: {
  readonly resolveDirectory: (directory: Directory) => Call<'path.resolve_directory'>;
  readonly resolve: (...paths: string[]) => Call<'path.resolve'>;
  readonly normalize: (path: string) => Call<'path.normalize'>;
  readonly join: (...paths: string[]) => Call<'path.join'>;
  readonly dirname: (path: string) => Call<'path.dirname'>;
  readonly basename: (path: string, ext?: string | null) => Call<'path.basename'>;
  readonly extname: (path: string) => Call<'path.extname'>;
  readonly isAbsolute: (path: string) => Call<'path.is_absolute'>;
};

export declare const resources: {
  readonly close: (rid: Rid) => Call<'resources.close'>;
};

export declare const image: {
  readonly new: (rgba: number[], width: number, height: number) => Call<'image.new'>;
  readonly fromBytes: (bytes: number[] | ArrayBuffer | ArrayBufferView) => Call<'image.from_bytes'>;
  readonly fromPath: (path: string) => Call<'image.from_path'>;
  readonly rgba: (rid: Rid) => Call<'image.rgba'>;
  readonly size: (rid: Rid) => Call<'image.size'>;
  readonly close: (rid: Rid) => Call<'resources.close'>;
};

export declare const menu: {
  readonly new: (kind: MenuKind, options?: MenuOptions) => Call<'menu.new'>;
  readonly createDefault: () => Call<'menu.create_default'>;
  readonly get: (rid: Rid, id: string) => Call<'menu.get'>;
  readonly append: (rid: Rid, items: Rid | Rid[]) => Call<'menu.append'>;
  readonly prepend: (rid: Rid, items: Rid | Rid[]) => Call<'menu.prepend'>;
  readonly insert: (rid: Rid, items: Rid | Rid[], position: number) => Call<'menu.insert'>;
  readonly remove: (rid: Rid, item: Rid) => Call<'menu.remove'>;
  readonly removeAt: (rid: Rid, position: number) => Call<'menu.remove_at'>;
  readonly items: (rid: Rid) => Call<'menu.items'>;
  readonly popup: (rid: Rid, at?: Position) => Call<'menu.popup'>;
  readonly text: (rid: Rid) => Call<'menu.text'>;
  readonly setText: (rid: Rid, text: string) => Call<'menu.set_text'>;
  readonly isEnabled: (rid: Rid) => Call<'menu.is_enabled'>;
  readonly setEnabled: (rid: Rid, enabled: boolean) => Call<'menu.set_enabled'>;
  readonly isChecked: (rid: Rid) => Call<'menu.is_checked'>;
  readonly setChecked: (rid: Rid, checked: boolean) => Call<'menu.set_checked'>;
  readonly setAccelerator: (rid: Rid, accelerator: string | null) => Call<'menu.set_accelerator'>;
  readonly setIcon: (rid: Rid, icon: Rid | null) => Call<'menu.set_icon'>;
  readonly setAsWindowMenu: (rid: Rid) => Call<'menu.set_as_window_menu'>;
  readonly setAsAppMenu: (rid: Rid) => Call<'menu.set_as_app_menu'>;
  readonly setAsWindowsMenuForNSApp: (rid: Rid) => Call<'menu.set_as_windows_menu_for_nsapp'>;
  readonly setAsHelpMenuForNSApp: (rid: Rid) => Call<'menu.set_as_help_menu_for_nsapp'>;
  readonly close: (rid: Rid) => Call<'resources.close'>;
};

export declare const tray: {
  readonly new: (options?: TrayOptions) => Call<'tray.new'>;
  readonly getById: (id: string) => Call<'tray.get_by_id'>;
  readonly removeById: (id: string) => Call<'tray.remove_by_id'>;
  readonly setIcon: (rid: Rid, icon: Rid | null) => Call<'tray.set_icon'>;
  readonly setIconAsTemplate: (rid: Rid, asTemplate: boolean) => Call<'tray.set_icon_as_template'>;
  readonly setMenu: (rid: Rid, menu: Rid | null) => Call<'tray.set_menu'>;
  readonly setTooltip: (rid: Rid, tooltip: string | null) => Call<'tray.set_tooltip'>;
  readonly setTitle: (rid: Rid, title: string | null) => Call<'tray.set_title'>;
  readonly setVisible: (rid: Rid, visible: boolean) => Call<'tray.set_visible'>;
  readonly setShowMenuOnLeftClick: (rid: Rid, onLeft: boolean) => Call<'tray.set_show_menu_on_left_click'>;
  readonly setTempDirPath: (rid: Rid, path: string) => Call<'tray.set_temp_dir_path'>;
  readonly close: (rid: Rid) => Call<'resources.close'>;
};

// Kept for a page that names them.
export type { MenuEntry, Monitor, Size, Theme, TrayIcon, WebviewInfo };
