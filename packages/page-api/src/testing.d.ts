import type { Answer, Args, CallName, EventHandler, PayloadOf, UnlistenFn } from './index.js';

export declare const noHandler: (name: string) => string;
export declare const errorTemplates: { readonly [name: string]: string };

// One call as the page made it, its arguments as the host would read them.
export interface RecordedCall {
  name: string;
  args?: unknown;
  bytes?: number[];
}

// What a handler gets: the call's arguments as JSON carried them.
export type Handler<N extends CallName> =
  (args: Exclude<Args<N>, void | ArrayBuffer | ArrayBufferView> extends never ? Record<string, unknown>
    : Exclude<Args<N>, void | ArrayBuffer | ArrayBufferView>,
   call: RecordedCall) => Answer<N> | Promise<Answer<N>>;

// The same surface as the host's window.tessaly.
export interface PageApi {
  invoke(name: string, args?: unknown): Promise<unknown>;
  readonly window: { readonly [name: string]: (...args: never[]) => Promise<unknown> };
  readonly event: {
    listen<E extends string>(event: E, handler: EventHandler<PayloadOf<E>>): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<unknown>;
    emitTo(target: string | { label: string }, event: string, payload?: unknown): Promise<unknown>;
  };
  readonly opener: { readonly [name: string]: (...args: never[]) => Promise<unknown> };
  readonly app: { readonly [name: string]: (...args: never[]) => Promise<unknown> };
  readonly path: { readonly [name: string]: (...args: never[]) => Promise<unknown> };
}

export declare class TestHost {
  readonly calls: RecordedCall[];
  readonly listenerErrors: unknown[];
  readonly api: PageApi;
  handle<N extends CallName>(name: N, handler: Handler<N>): this;
  emit<E extends string>(name: E, payload?: PayloadOf<E>, options?: { fromHost?: boolean }): number;
  emitAppEvent(name: string, payload?: unknown): number;
  listenerCount(name: string): number;
  callsTo(name: string): RecordedCall[];
  install(target?: object): () => void;
}

export declare function createTestHost(): TestHost;
